#!/usr/bin/env python3
# End-to-end: names from disks that hold terminal control sequences (one that
# clears the screen, one that sets the window title) reach a terminal only
# escaped, in the warnings, the verbose lines, the status line, the questions
# and the reports, whichever of standard output and standard error is the
# terminal; a pipe gets their bytes as they are.
#
#   tests/e2e/names_pty.py BINARY
import fcntl
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios

BIN = os.path.realpath(sys.argv[1])
work = tempfile.mkdtemp(prefix="gvm-names.")
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL: " + msg, file=sys.stderr)


home = os.path.join(work, "home")
os.makedirs(home)
tree = os.path.join(work, "t")
os.makedirs(tree)
CLEAR = b"e\x1b[2J x"
TITLE = b"t\x1b]0;pwned\x07 y"
FIFO = b"f\x1b[2J x"
with open(os.path.join(tree.encode(), CLEAR), "wb") as f:
    f.write(b"one")
with open(os.path.join(tree.encode(), TITLE), "wb") as f:
    f.write(b"two")
os.mkfifo(os.path.join(tree.encode(), FIFO))
LABEL = b"L\x1b]0;lab\x07"

env = {
    "HOME": home,
    "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
    "TERM": "xterm",
    "LANG": "C.UTF-8",
    "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", ""),
}

# What a terminal must never be handed from a name. The status line's own
# "\r\x1b[K" is no name.
FORBIDDEN = [b"\x1b[2J", b"\x1b]", b"\x07"]


def run(args, answers=b"", out="pty", err="pty"):
    """Runs the binary with standard output and standard error each on the
    pseudo-terminal or a pipe; answers on a pipe. Gives (what the terminal
    got, standard output's pipe, standard error's pipe, status)."""
    master, slave = pty.openpty()
    # The status line is cut to the window's width.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
    p = subprocess.Popen([BIN.encode(), *[a if isinstance(a, bytes) else a.encode() for a in args]],
                         stdin=subprocess.PIPE,
                         stdout=slave if out == "pty" else subprocess.PIPE,
                         stderr=slave if err == "pty" else subprocess.PIPE,
                         env=env, cwd=work)
    os.close(slave)
    pipes = {}
    if out != "pty":
        pipes[p.stdout.fileno()] = b""
    if err != "pty":
        pipes[p.stderr.fileno()] = b""
    p.stdin.write(answers)
    p.stdin.close()
    terminal = b""
    open_fds = [master, *pipes]
    while open_fds:
        ready, _, _ = select.select(open_fds, [], [], 30)
        if not ready:
            fail("%s: no end" % args)
            p.kill()
            break
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                open_fds.remove(fd)
            elif fd == master:
                terminal += chunk
            else:
                pipes[fd] += chunk
    p.wait()
    os.close(master)
    stdout = pipes.get(p.stdout.fileno(), b"") if p.stdout else b""
    stderr = pipes.get(p.stderr.fileno(), b"") if p.stderr else b""
    # The terminal turns "\n" into "\r\n".
    return terminal.replace(b"\r\n", b"\n"), stdout, stderr, p.returncode


def safe(what, terminal):
    for seq in FORBIDDEN:
        if seq in terminal:
            fail("%s: %r reached the terminal: %r" % (what, seq, terminal[-400:]))


def shows(what, data, expected):
    if expected not in data:
        fail("%s: %r not in %r" % (what, expected, data[-600:]))


def esc(name):
    return (name.replace(b"\x1b", b"\\033").replace(b"\x07", b"\\a"))


t = tree.encode()

# The first scan, chatty, at the terminal: its question names the tree, its
# lines and status name the files, the FIFO warns; the label typed holds a
# title sequence.
term, _, _, status = run(["-vv", "--scan", "t"], answers=b"1\n" + LABEL + b"\n")
safe("-vv --scan", term)
shows("-vv --scan", term, b"Adding " + t + b"/" + esc(CLEAR) + b"\n")
shows("-vv --scan", term, b"Adding " + t + b"/" + esc(TITLE) + b"\n")
shows("-vv --scan", term, b"Warning: " + t + b"/" + esc(FIFO) + b": ")
shows("-vv --scan status", term, b"\r\x1b[KAdding " + t + b"/" + esc(CLEAR))
shows("-vv --scan question", term, b"No storage for t\n")

# At the default level: the warning alone, escaped at the terminal, raw on
# a pipe.
term, _, _, _ = run(["--scan", "t"])
safe("--scan", term)
shows("--scan", term, b"Warning: " + t + b"/" + esc(FIFO) + b": ")
_, out, err, _ = run(["--scan", "t"], out="pipe", err="pipe")
shows("--scan on a pipe", out, b"Warning: " + t + b"/" + FIFO + b": ")

# The storages: the label escaped as the shell shows it, its printed form on
# a pipe.
term, _, _, _ = run(["--show", "storages"])
safe("--show storages", term)
shows("--show storages", term, b': ["L\\033]0;lab\\a"]\n')
_, out, _, _ = run(["--show", "storages"], out="pipe", err="pipe")
shows("--show storages on a pipe", out, b': ["L\\ESC]0;lab\\a"]\n')
sid = out.split(b":")[0].decode()

# A backup with standard error to a file (2>log) at a terminal: the lines
# escaped at the terminal, the status raw in the file. The changed file is
# not backed up, and named.
with open(os.path.join(t, CLEAR), "wb") as f:
    f.write(b"ONE")
term, _, err, status = run(["-vv", "--backup", "bk", "--size", "1M"], answers=b"\n", err="pipe")
safe("-vv --backup", term)
shows("-vv --backup", term, b"Copying " + t + b"/" + esc(TITLE) + b" to ")
shows("-vv --backup", term, b"Warning: not backed up: " + t + b"/" + esc(CLEAR) + b": ")
shows("-vv --backup status on a file", err, b"Copying " + t + b"/" + TITLE + b" to ")
if status != 1:
    fail("--backup with a file not backed up: status %d" % status)

# A restore with standard output to a pipe and standard error at the
# terminal: the status escaped, the lines raw. The changed file has no good
# copy left and is not restored.
term, out, _, status = run(["-vv", "--restore", sid, "", "dest"], answers=b"1\n\n", out="pipe")
safe("-vv --restore status", term)
shows("-vv --restore status", term, b"Copying ")
shows("-vv --restore status", term, esc(CLEAR))
shows("-vv --restore on a pipe", out, b"Copying ")
shows("-vv --restore on a pipe", out, TITLE)
shows("-vv --restore on a pipe", out,
      b"Warning: not restored: " + work.encode() + b"/dest/" + CLEAR + b": ")
if status != 1:
    fail("--restore with a file not restored: status %d" % status)

# The same restore again at the terminal: nothing raw.
shutil.rmtree(os.path.join(work, "dest"))
term, _, _, _ = run(["-vv", "--restore", sid, "", "dest"], answers=b"1\n\n")
safe("-vv --restore", term)
shows("-vv --restore", term,
      b"Warning: not restored: " + work.encode() + b"/dest/" + esc(CLEAR) + b": ")

# Every command that prints a path, each at the terminal and on pipes: the
# terminal gets the name escaped once (a name quoted in its printed form
# with no backslash doubled), the pipes its bytes. The names hold a screen
# clear and a title; the stop report (standard error) is a line like the
# others.
BK = b"bk\x1b[2J\x1b]0;t\x07"
NOB = b"nob\x1b[2J"
NOTBK = b"nb\x1b]0;t\x07"
DB = b"db\x1b]0;x\x07"
OUT = b"out\x1b[2J"
LATIN = b"\xc9t\xe9"  # "Ete" with accents as Latin-1 bytes: no UTF-8
w = work.encode()
os.makedirs(os.path.join(w, NOTBK))
with open(os.path.join(w, DB), "wb") as f:
    f.write(b"no database")
with open(os.path.join(w, OUT), "wb") as f:
    f.write(b"")
os.makedirs(os.path.join(w, b"t2", LATIN))
with open(os.path.join(w, b"t2", LATIN, b"f"), "wb") as f:
    f.write(b"three")
run(["--backup", BK, "--size", "1M"], answers=b"\n", out="pipe", err="pipe")
copies = [os.path.join(d, n) for d, _, ns in os.walk(os.path.join(w, BK)) for n in ns
          if n != b".gvm-id"]
if not copies:
    fail("no copy in %r" % BK)
else:
    with open(copies[0], "ab") as f:
        f.write(b"junk")
run(["--scan", "t2"], answers=b"1\n\n", out="pipe", err="pipe")

# (what, arguments, answers, what a pipe gets, what the terminal gets)
db_arg = b"--db=" + w + b"/" + DB
printing = [
    ("--check-backup, a damaged copy", [b"--check-backup", BK], b"",
     b"\n" + BK + b"/", b"\n" + esc(BK) + b"/"),
    ("--check-backup, its tab", [b"--check-backup", BK], b"",
     b"\tLength mismatch\n", b"\tLength mismatch\n"),
    ("--check-backup, no directory", [b"--check-backup", NOB], b"",
     b"gravenmoor: " + NOB + b": ", b"gravenmoor: " + esc(NOB) + b": "),
    ("--check-backup, no backup", [b"--check-backup", NOTBK], b"",
     b"gravenmoor: " + NOTBK + b": not a backup directory",
     b"gravenmoor: " + esc(NOTBK) + b": not a backup directory"),
    ("--db, no database", [db_arg, b"--show", b"stats"], b"",
     w + b"/" + DB + b": not a gravenmoor database", w + b"/" + esc(DB) + b": not a gravenmoor database"),
    ("--db, none there", [b"--db=" + w + b"/" + NOB, b"--show", b"stats"], b"",
     b"gravenmoor: " + w + b"/" + NOB + b": ", b"gravenmoor: " + w + b"/" + esc(NOB) + b": "),
    ("--slice, an output there", [b"--slice", b"x", OUT], b"",
     b"file " + OUT + b" already exists", b"file " + esc(OUT) + b" already exists"),
    ("--merge, an output there", [b"--merge", b"db", OUT], b"",
     b"file " + OUT + b" already exists", b"file " + esc(OUT) + b" already exists"),
    ("--truncate, an output there", [b"--truncate", b"1", OUT], b"",
     b"file " + OUT + b" already exists", b"file " + esc(OUT) + b" already exists"),
    ("-vvv --scan, a name quoted", [b"-vvv", b"--scan", b"t2"], b"",
     b'Descending into "' + w + b'/t2/\\56521t\\56553"\n',
     b'Descending into "' + w + b'/t2/\\311t\\351"\n'),
    ("-vvv --scan, a name plain", [b"-vvv", b"--scan", b"t2"], b"",
     b"Adding " + w + b"/t2/" + LATIN + b"/f\n", b"Adding " + w + b"/t2/\\311t\\351/f\n"),
    # A record in its printed form is shown as it is.
    ("-vvvv --scan, a printed record", [b"-vvvv", b"--scan", b"t2/" + LATIN], b"",
     b'rp_relPath = "\\56521t\\56553"', b'rp_relPath = "\\56521t\\56553"'),
]
for what, args, answers, piped, shown in printing:
    term, _, _, _ = run(args, answers=answers)
    safe(what, term)
    shows(what + " at the terminal", b"\n" + term, shown)
    _, out, err, _ = run(args, answers=answers, out="pipe", err="pipe")
    shows(what + " on a pipe", b"\n" + out + err, piped)

# The shell at a terminal (its lines read from a pipe): a path of nothing
# known is quoted as names are there, a NUL as everywhere else.
term, _, _, _ = run(["-i"], answers=b"cs " + sid.encode() + b"\nrestore --notrack a\x00b\x1b[2J d\n")
safe("shell restore", term)
shows("shell restore", term, b'Nothing known at "a\\000b\\033[2J" on storage ' + sid.encode())

# Printed forms quote a name, a label or an answer: at the terminal the
# name escaped once (its UTF-8 as characters, no backslash doubled), on a
# pipe its printed form byte for byte. The rows are the kinds of name a
# terminal must tell apart; the places, every line that quotes one: the
# restore's refusal of a path of nothing known (the stop report, and the
# shell's line), the label of a storage whose copies are out of reach, the
# answer that chooses no storage, a word that reads as no number.
# (kind, name, printed form, as the terminal shows it quoted)
QUOTED = [
    ("ASCII", b"abc-x", b'"abc-x"', b'"abc-x"'),
    ("UTF-8", "caf\u00e9-x".encode(), b'"caf\\233-x"', '"caf\u00e9-x"'.encode()),
    ("Latin-1", b"caf\xe9-x", b'"caf\\56553-x"', b'"caf\\351-x"'),
    ("controls", b"a\x1b[2J\x07", b'"a\\ESC[2J\\a"', b'"a\\033[2J\\a"'),
    ("backslash", b"a\\b", b'"a\\\\b"', b'"a\\\\b"'),
    ("double quote", b'a"b', b'"a\\"b"', b'"a\\"b"'),
]
env["HOME"] = os.path.join(work, "home-quoted")
os.makedirs(env["HOME"])
for i, (kind, name, piped, shown) in enumerate(QUOTED):
    for mode in ("pipe", "pty"):
        where = "%s, %s" % (kind, "at the terminal" if mode == "pty" else "on a pipe")
        expect = shown if mode == "pty" else piped
        tq = b"q%d%s" % (i, mode.encode())
        os.makedirs(os.path.join(w, tq))
        with open(os.path.join(w, tq, b"a"), "wb") as f:
            f.write(b"quoted %d %s" % (i, mode.encode()))
        # The answer chooses nothing and is asked again; the label is the name.
        term, out, _, _ = run([b"--scan", tq], answers=name + b"\n1\n" + name + b"\n",
                              out=mode, err=mode)
        got = term if mode == "pty" else out
        safe("answer, " + where, term)
        shows("answer, " + where, got, b"Answer " + expect + b" is none of the numbers 1 to ")
        with open(os.path.join(w, tq, b".gvm-id"), "rb") as f:
            qsid = f.read().strip().split(b"\n")[0]
        # Its only copy out of reach: the label names the disk to plug in.
        os.rename(os.path.join(w, tq), os.path.join(w, tq + b"-gone"))
        term, out, _, _ = run([b"--restore", qsid, b"", b"r" + tq], answers=b"1\n\n",
                              out=mode, err=mode)
        got = term if mode == "pty" else out
        safe("unreachable label, " + where, term)
        shows("unreachable label, " + where, got,
              b"no reachable copy; copies on " + expect + b" (" + qsid + b")\n")
        # A path of nothing known: the stop report.
        term, _, err, status = run([b"-r", qsid, name, b"rs"], out=mode, err=mode)
        got = term if mode == "pty" else err
        safe("-r nothing known, " + where, term)
        shows("-r nothing known, " + where, got,
              b"\rgravenmoor: Nothing known at " + expect + b" on storage " + qsid + b"\n")
        if status != 1:
            fail("-r nothing known, %s: status %d" % (where, status))
        # A word that reads as no number: the stop report.
        term, _, err, _ = run([b"-p", name, b"--scan", tq + b"-gone"], out=mode, err=mode)
        got = term if mode == "pty" else err
        safe("a word as no number, " + where, term)
        shows("a word as no number, " + where, got,
              b"gravenmoor: cannot read " + expect + b" as a number: no parse\n")
    # The shell's line (at the terminal; its words from a pipe), where the
    # name is one word as it is.
    if b'"' not in name and b"\\" not in name:
        term, _, _, _ = run(["-i"], answers=b"cs " + qsid + b"\nrestore --notrack " + name + b" d\n")
        safe("shell nothing known, " + kind, term)
        shows("shell nothing known, " + kind, term,
              b"Nothing known at " + shown + b" on storage " + qsid + b"\n")

shutil.rmtree(work, ignore_errors=True)
if failures:
    sys.exit(1)
print("names_pty: all passed")
