#!/usr/bin/env python3
# End-to-end: seeded random keys for the shell's line editor at a
# pseudo-terminal. Each session writes chunks of keys (Ctrl-C, Ctrl-D, ^R,
# Ctrl-Z, ^U, ^W, Tab, the list's answers, arrows, pastes of several lines,
# a lone paste start or end, ESC sequences, words and names), several in
# one read, with SIGINT, resizes and stops (SIGCONT after) between them,
# and ends by quit, SIGTERM, SIGHUP or a hangup. Each must end, as asked,
# within its deadline: no crash, no sanitizer report (a leak included), no
# hang, memory bounded, the terminal's modes sane after.
#
#   tests/e2e/keys_pty.py BINARY [SEED [SESSIONS]]
import fcntl
import os
import random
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
SEED = int(sys.argv[2]) if len(sys.argv) > 2 else 51
SESSIONS = int(sys.argv[3]) if len(sys.argv) > 3 else 30
MEMORY_LIMIT = 1 << 30
work = tempfile.mkdtemp(prefix="gvm-keys.")
failures, fail = failure_log()


home = os.path.join(work, "home")
tree = os.path.join(work, "tree")
os.makedirs(home)
make_listing_tree(tree)
os.makedirs(os.path.join(tree, "n"))
for name in (b"zz\nquit", b"a b\\c\td"):
    with open(os.path.join(tree.encode(), b"n", name), "wb") as f:
        f.write(name)
inputrc = os.path.join(work, "inputrc")
env = shell_env(home, inputrc)
r = subprocess.run([BIN, "-i"], input=("scan %s\n1\nkeys\n" % tree).encode(),
                   capture_output=True, env=env, cwd=tree, timeout=120)
if r.returncode != 0:
    fail("set-up scan: status %d: %r" % (r.returncode, r.stderr[-300:]))
sid = open(os.path.join(tree, ".gvm-id"), "rb").read().strip()

PASTE_START, PASTE_END = b"\x1b[200~", b"\x1b[201~"
# No "n" or "p" alone (the list's no is also DEL): after an ESC they begin
# readline's non-incremental search, whose ^G drops 32 bytes of its own.
KEYS = [
    b"\x03", b"\x04", b"\x12", b"\x1a", b"\x15", b"\x17", b"\x07", b"\x16", b"\x7f",
    b"\t", b"\t\t", b"y", b"q", b" ", b"\r", b"\r",
    b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1b", b"\x1bx", b"\x1b[99~", b"\x1b\x1b",
    PASTE_START, PASTE_END,
    PASTE_START + b"ls some\rls \x1b[2J\x1b]0;t\x07\rinfo --file n/zz\\\nquit" + PASTE_END,
    PASTE_START + b"ls many\\\rls some\\\\\r" + PASTE_END + b"\r",
    b"ls ", b"ls many/f", b"info --file ", b"info --file n/", b"cd ", b"cd some", b"cd ..",
    b"cs ", b"cs " + sid, b"show storages", b"some", b"a", b"x", b"i", b"\xc3\xa9",
]


def resize(sh, rng):
    rows, cols = rng.choice([(24, 80), (10, 20), (50, 200), (2, 5)])
    fcntl.ioctl(sh.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def watch(sh, name):
    """Continues a stopped shell and checks its memory; False once over
    the limit (the shell is then killed)."""
    if sh.state() == "T":
        if sh.modes() != SANE:
            fail("%s: terminal modes while stopped: %r" % (name, sh.modes()))
        os.kill(sh.pid, signal.SIGCONT)
    peak = sh.peak_memory()
    if peak is not None and peak > MEMORY_LIMIT:
        fail("%s: memory %d bytes" % (name, peak))
        os.kill(sh.pid, signal.SIGKILL)
        return False
    return True


for n in range(SESSIONS):
    rng = random.Random(SEED * 1000 + n)
    name = "session %d (seed %d)" % (n, SEED)
    sh = Shell(BIN, env, tree, fail, job=True)
    sh.expect(rb"> ", "%s: first prompt" % name)
    ending = rng.choice(["quit", "quit", "quit", "SIGTERM", "SIGHUP", "a hangup"])
    keys = b""
    for _ in range(rng.randint(6, 14)):
        chunk = b"".join(rng.choice(KEYS) for _ in range(rng.randint(1, 4)))
        keys += chunk
        sh.send(chunk)
        what = rng.random()
        if what < 0.08:
            os.kill(sh.pid, signal.SIGINT)
        elif what < 0.16:
            resize(sh, rng)
        elif what < 0.22:
            os.kill(sh.pid, signal.SIGTSTP)
        sh.read_some(rng.choice([0, 0, 0.01, 0.05]))
        if sh.ended() or not watch(sh, name):
            break
    # The end: out of a paste, a search or a question, then as chosen.
    deadline = time.time() + 60
    if not sh.ended():
        sh.read_some(0.2)
        watch(sh, name)
    if not sh.ended():
        if ending == "quit":
            sh.send(b"\x03")
            sh.read_some(0.3)
            watch(sh, name)
            sh.send(b"\x15quit\r")
        elif ending == "a hangup":
            os.close(sh.master)
            sh.master = os.open("/dev/null", os.O_RDONLY)
        else:
            os.kill(sh.pid, getattr(signal, ending))
    while not sh.ended() and time.time() < deadline:
        sh.read_some(0.2)
        if not watch(sh, name):
            break
        if ending == "quit" and not sh.ended() and time.time() > deadline - 50:
            # A command's question, or a line the keys left, takes a quit.
            sh.send(b"\x15quit\r")
            deadline -= 5
    status = sh.wait(timeout=max(1, deadline - time.time()))
    # A Ctrl-C or SIGINT that comes once a line is taken ends the program, as
    # during a command; a Ctrl-D at an empty line ends the shell.
    allowed = [("exit", 0), ("signal", signal.SIGINT)]
    if ending in ("SIGHUP", "a hangup"):
        allowed.append(("signal", signal.SIGHUP))
    if ending == "a hangup":
        # Lines of a paste still run after it, and their writes to the
        # terminal gone fail the run.
        allowed.append(("exit", 1))
    if ending == "SIGTERM":
        allowed.append(("signal", signal.SIGTERM))
    if os.environ.get("GVM_KEYS_VERBOSE"):
        print("%s: %d bytes of keys, %s: %r" % (name, len(keys), ending, status))
    if status is None:
        fail("%s: no end within its deadline (keys %r)" % (name, keys))
    elif status not in allowed:
        fail("%s: ended %r (keys %r): %r" % (name, status, keys, sh.transcript[-600:]))
    if b"Sanitizer" in sh.transcript or b"runtime error" in sh.transcript:
        fail("%s: a sanitizer report (keys %r): %r" % (name, keys, sh.transcript[-1500:]))
    if ending != "a hangup" and sh.modes() != SANE:
        fail("%s: terminal modes after: %r (keys %r)" % (name, sh.modes(), keys))
    sh.close()

shutil.rmtree(work, ignore_errors=True)
if failures:
    print("%d random key check(s) failed" % len(failures), file=sys.stderr)
    sys.exit(1)
print("all %d random key sessions ended sound" % SESSIONS)
