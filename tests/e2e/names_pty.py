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
    p = subprocess.Popen([BIN, *args], stdin=subprocess.PIPE,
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

# The shell at a terminal (its lines read from a pipe): a path of nothing
# known is quoted as names are there, a NUL as everywhere else.
term, _, _, _ = run(["-i"], answers=b"cs " + sid.encode() + b"\nrestore --notrack a\x00b\x1b[2J d\n")
safe("shell restore", term)
shows("shell restore", term, b'Nothing known at "a\\000b\\033[2J" on storage ' + sid.encode())

shutil.rmtree(work, ignore_errors=True)
if failures:
    sys.exit(1)
print("names_pty: all passed")
