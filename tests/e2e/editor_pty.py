#!/usr/bin/env python3
# End-to-end: the shell's line editor at a pseudo-terminal under keys and
# signals, each at the points the editor tells apart: at the prompt, inside
# a paste begun and not ended, inside a history search (^R), at the
# candidate list's question and at its pager. Each row is read by how the
# shell ends and with what status, its memory, the sessions appended, what
# ran, and the terminal's modes after. Then keys that come in one read with
# the next ones (a Ctrl-C, an ESC that ends a search), the lines of a paste,
# completed names holding each character the grammar escapes, and Ctrl-Z
# with the shell run as a job.
#
#   tests/e2e/editor_pty.py BINARY
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_shell import SANE, Shell, failure_log, make_listing_tree, shell_env  # noqa: E402

BIN = os.path.realpath(sys.argv[1])
work = tempfile.mkdtemp(prefix="gvm-editor.")
failures, fail = failure_log()


home = os.path.join(work, "home")
tree = os.path.join(work, "tree")
os.makedirs(home)
make_listing_tree(tree)
# Names holding each character the grammar escapes, at the start, in the
# middle, at the end and two in a row; each alone in its directory, so that
# one Tab completes it.
NAMES = []
for c in (b" ", b"\\", b"\t", b"\n"):
    NAMES += [c + b"x", b"a" + c + b"b", b"x" + c, b"a" + c + c + b"b"]
NAMES.append(b"zz\nquit")
for k, name in enumerate(NAMES):
    d = os.path.join(tree.encode(), b"n%02d" % k)
    os.makedirs(d)
    with open(os.path.join(d, name), "wb") as f:
        f.write(b"%d" % k)
inputrc = os.path.join(work, "inputrc")
env = shell_env(home, inputrc)


def gvm(*args, stdin=b""):
    return subprocess.run([BIN, *args], input=stdin, capture_output=True, env=env, cwd=tree,
                          timeout=120)


def sessions():
    out = gvm("-s", "sessions").stdout.decode()
    return len([l for l in out.splitlines() if l])


def escaped(name):
    """A name as the shell shows it at a terminal."""
    return (name.replace(b"\\", b"\\\\").replace(b"\t", b"\\t").replace(b"\n", b"\\n"))


PROMPT = re.escape(tree.encode()) + rb" > "

r = gvm("-i", stdin=("scan %s\n1\nphotos\n" % tree).encode())
if r.returncode != 0:
    fail("set-up scan: status %d: %r" % (r.returncode, r.stderr[-300:]))
sid = open(os.path.join(tree, ".gvm-id"), "rb").read().strip()


def started(**kw):
    """A shell at its prompt, a label given (so its session holds one)."""
    sh = Shell(BIN, env, tree, fail, **kw)
    sh.expect(PROMPT, "first prompt")
    sh.send(b"label --storage %s row\r" % sid)
    sh.expect(PROMPT, "prompt after the label")
    return sh


# The points a key or a signal comes at: how to reach each, and how to
# leave it for the prompt.
POINTS = {
    "at the prompt": (lambda sh: (sh.send(b"ls x"), sh.settled()), b""),
    "inside a paste": (lambda sh: (sh.send(b"\x1b[200~ls so"), sh.settled()), b"\x1b[201~"),
    "inside ^R": (lambda sh: (sh.send(b"\x12l"), sh.settled()), b"\x07"),
    "at the list's question": (
        lambda sh: (sh.send(b"ls many/f\t\t"),
                    sh.expect(rb"Display all 120 possibilities\? \(y or n\)", "the question"),
                    sh.settled()), b"n"),
    "at the pager": (
        lambda sh: (sh.send(b"ls many/f\t\t"),
                    sh.expect(rb"Display all 120 possibilities", "the question"),
                    sh.send(b"y"), sh.expect(rb"--More--", "the pager"), sh.settled()), b"q"),
}


def resize(sh):
    fcntl.ioctl(sh.master, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))


def hang_up(sh):
    os.close(sh.master)
    sh.master = os.open("/dev/null", os.O_RDONLY)


# (event, how it is given, what follows: "ctrl-c" the message and the shell
# goes on, "on" the shell goes on, or the signal the shell ends by, its
# session appended)
EVENTS = [
    ("Ctrl-C", lambda sh: sh.send(b"\x03"), "ctrl-c"),
    ("SIGINT", lambda sh: os.kill(sh.pid, signal.SIGINT), "ctrl-c"),
    ("SIGTERM", lambda sh: os.kill(sh.pid, signal.SIGTERM), signal.SIGTERM),
    ("SIGHUP", lambda sh: os.kill(sh.pid, signal.SIGHUP), signal.SIGHUP),
    ("a hangup", hang_up, signal.SIGHUP),
    ("SIGWINCH", resize, "on"),
]
# The rows the code tells apart: Ctrl-C, SIGTERM and a resize at each point;
# SIGINT sent and the hangup's two forms where the signal's kind matters
# (inside a paste, and at the prompt).
ROWS = [(p, e) for p in POINTS for e in ("Ctrl-C", "SIGTERM", "SIGWINCH")]
ROWS += [("inside a paste", "SIGINT"), ("inside a paste", "SIGHUP"), ("at the prompt", "SIGHUP"),
         ("inside a paste", "a hangup"), ("inside ^R", "a hangup")]
for point, event in ROWS:
    name = "%s %s" % (event, point)
    reach, leave = POINTS[point]
    give, after = next((g, a) for e, g, a in EVENTS if e == event)
    before = sessions()
    sh = started()
    reach(sh)
    memory = sh.peak_memory()
    sh.seen = b""
    give(sh)
    if after in ("ctrl-c", "on"):
        if after == "ctrl-c":
            sh.expect(rb"Ctrl-C pressed\. Type quit to exit\r?\n", "%s: the message" % name)
            sh.expect(PROMPT, "%s: the prompt after it" % name)
        else:
            sh.settled()
            sh.send(leave)
        sh.settled()
        grown = (sh.peak_memory() or 0) - (memory or 0)
        if grown > 64 << 20:
            fail("%s: memory grew by %d bytes" % (name, grown))
        sh.send(b"\x15quit\r")
        status = sh.wait()
        if status != ("exit", 0):
            fail("%s: the shell ended %r, not by quit" % (name, status))
    else:
        status = sh.wait()
        if status != ("signal", after):
            fail("%s: the shell ended %r, not by %s" % (name, status, after.name))
    if event != "a hangup" and sh.modes() != SANE:
        fail("%s: terminal modes after: %r" % (name, sh.modes()))
    if b"Unable to parse" in sh.transcript or b"Sanitizer" in sh.transcript:
        fail("%s: %r" % (name, sh.transcript[-400:]))
    if sessions() != before + 1:
        fail("%s: %d sessions appended, expected 1" % (name, sessions() - before))
    sh.close()

# A hangup inside a paste where the hangup came ignored: the input ends
# there, as at the end of input (the session appended, status 0).
before = sessions()
sh = started(ignore=(signal.SIGHUP,))
POINTS["inside a paste"][0](sh)
hang_up(sh)
status = sh.wait()
if status != ("exit", 0) or sessions() != before + 1:
    fail("the end of input inside a paste: %r, %d sessions" % (status, sessions() - before))
if b"Sanitizer" in sh.transcript:
    fail("the end of input inside a paste: %r" % sh.transcript[-400:])
sh.close()

# In one read with the keys after it: a Ctrl-C drops the line (nothing of it
# runs, whatever comes after it); an ESC that ends a search starts the key
# sequence behind it (a lone paste end, keys that make no command, an
# arrow), and the keys after that are typed: the quit behind them runs.
sh = started()
sh.send(b"abc")
sh.settled()
sh.send(b"\x03\r")
sh.expect(rb"Ctrl-C pressed\. Type quit to exit\r?\n", "Ctrl-C with Enter: the message")
sh.expect(PROMPT, "Ctrl-C with Enter: the prompt")
sh.settled()
sh.send(b"\x03\x15quit\r")
sh.expect(rb"Ctrl-C pressed", "Ctrl-C then quit: the message")
if sh.wait() != ("exit", 0) or b"Unable to parse" in sh.transcript:
    fail("Ctrl-C with the keys after it: %r, %r" % (sh.status, sh.transcript[-300:]))
sh.close()
# Also with the keys behind the ESC a moment after it (within readline's
# wait for a key sequence's next key).
for seq in (b"\x1b[201~", b"\x1bx", b"\x1b\x07", b"\x1b[99~", b"\x1b[", b"\x1b[A", b"\x1b\x1b"):
    for prefix in (b"\x12i", b"\x12", b"\x12z"):
        sh = started()
        sh.send(prefix)
        sh.settled()
        # ("nq" as reported; after an ESC of its own an n would begin
        # readline's other search, whose ^G drops 32 bytes, readline's own.)
        rest, filler = seq, b"nq"
        if prefix == b"\x12z":
            sh.send(seq[:1])
            time.sleep(0.02)
            rest, filler = seq[1:], b"xq"
        sh.send(rest + filler + b"\x07\x01\x0bquit\r")
        status = sh.wait()
        if status != ("exit", 0) or b"Sanitizer" in sh.transcript:
            fail("%r then %r and quit in one read: %r, %r"
                 % (prefix, seq, status, sh.transcript[-300:]))
        sh.close()

# The lines of a paste: each later line shown at its prompt as the line under
# edit shows it (controls in caret form), and run; a line end that a
# backslash escapes is the line's own, also after an escaped backslash.
sh = started()
sh.send(b"\x1b[200~ls some\rls \x1b]0;t\x07\x1b[2J\rinfo --file n%02d/zz\\\nquit\r"
        b"ls some\\\\\rls many\\\rquit\x1b[201~\r" % NAMES.index(b"zz\nquit"))
sh.expect(PROMPT + rb"ls \^\[\]0;t\^G\^\[\[2J\r?\n", "the second pasted line shown")
sh.expect(rb"Seen in %s\tn%02d/zz\\nquit\r?\n" % (sid, NAMES.index(b"zz\nquit")),
          "the pasted line with an escaped line end")
sh.expect(rb"some\\\\: .*\r?\n", "the line ending in an escaped backslash")
sh.expect(rb"many\\nquit: .*\r?\n", "the line ending in a backslash, joined with the next")
sh.expect(PROMPT, "the prompt after the paste")
for raw in (b"\x1b]0;", b"\x1b[2J"):
    if raw in sh.transcript:
        fail("a pasted line reached the terminal raw: %r" % sh.transcript[-300:])
sh.send(b"quit\r")
if sh.wait() != ("exit", 0):
    fail("the paste: %r" % (sh.status,))
sh.close()

# Completed names, in the storage and in the local context: each completes
# to a word that reads back as the name and finds its entry; no part of a
# name runs as a command. (A local directory lists "./" and "../" too: there
# the name's first character is typed, where it is a letter.)
sh = started()
for context in ("local", "storage"):
    if context == "storage":
        sh.send(b"cs %s\r" % sid)
        sh.expect(rb"\] / > ", "inside the storage")
    for k, name in enumerate(NAMES):
        typed = b""
        if context == "local":
            if not name[:1].isalpha():
                continue
            typed = name[:1]
        sh.send(b"info --file n%02d/%s\t" % (k, typed))
        sh.settled()
        sh.send(b"\r")
        shown = b"n%02d/" % k + escaped(name)
        line = rb"Seen in %s\t%s\r?\n" % (sid, re.escape(shown))
        if not sh.expect(line, "%s: the completed name %r" % (context, name)):
            break
        sh.expect(rb"> ", "%s: the prompt after %r" % (context, name))
sh.send(b"quit\r")
if sh.wait() != ("exit", 0) or b"Unable to parse" in sh.transcript:
    fail("completed names: %r, %r" % (sh.status, sh.transcript[-300:]))
sh.close()

# A recalled line edited and then left keeps readline's undo list in the
# history: freed with it (under the sanitizers a leak fails the run).
sh = started()
for keys in (b"ls some\r", b"\x1b[A", b"x", b"\x1b[B", b"\r", b"\x1b[A\x1b[A\x7f\x03"):
    sh.send(keys)
    sh.settled()
sh.send(b"quit\r")
if sh.wait() != ("exit", 0) or b"Sanitizer" in sh.transcript:
    fail("an edited history line: %r, %r" % (sh.status, sh.transcript[-300:]))
sh.close()

# Ctrl-Z, and SIGTSTP sent, with the shell a job: stopped with the terminal's
# modes given back; continued, the modes the editor wants and the line drawn
# again; then the keys go on from where they were.
for point, how in [("at the prompt", "Ctrl-Z"), ("at the prompt", "SIGTSTP"),
                   ("inside a paste", "Ctrl-Z"), ("inside ^R", "Ctrl-Z"),
                   ("at the list's question", "Ctrl-Z")]:
    name = "%s %s" % (how, point)
    reach, leave = POINTS[point]
    sh = started(job=True)
    reach(sh)
    sh.seen = b""
    if how == "Ctrl-Z":
        sh.send(b"\x1a")
    else:
        os.kill(sh.pid, signal.SIGTSTP)
    end = time.time() + 30
    while sh.state() != "T" and time.time() < end:
        time.sleep(0.05)
    if sh.state() != "T":
        fail("%s: not stopped (%r)" % (name, sh.state()))
    elif sh.modes() != SANE:
        fail("%s: terminal modes while stopped: %r" % (name, sh.modes()))
    os.kill(sh.pid, signal.SIGCONT)
    if point == "at the prompt":
        sh.expect(PROMPT + rb"ls x", "%s: the line drawn again" % name)
    elif point == "inside ^R":
        sh.expect(rb"reverse-i-search", "%s: the search drawn again" % name)
    sh.settled()
    if sh.modes()[0]:
        fail("%s: the editor's modes not back after SIGCONT" % name)
    sh.send(leave + b"\x15quit\r")
    if sh.wait() != ("exit", 0) or sh.modes() != SANE:
        fail("%s: %r, modes %r" % (name, sh.status, sh.modes()))
    sh.close()

shutil.rmtree(work, ignore_errors=True)
if failures:
    print("%d line editor check(s) failed" % len(failures), file=sys.stderr)
    sys.exit(1)
print("all line editor checks passed")
