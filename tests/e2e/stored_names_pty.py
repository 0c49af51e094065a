#!/usr/bin/env python3
# End-to-end: a name read back from the database prints as the same name read
# from the disk, on a pipe (its bytes) and at a terminal (escaped once): an
# ASCII name, a UTF-8 one, one of control bytes, one with a byte that is no
# UTF-8 and one with a backslash, over --list and -L, the shell's ls and
# info --file lines, tab completion, the verbose lines and the warnings.
#
#   tests/e2e/stored_names_pty.py BINARY
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

BIN = os.path.realpath(sys.argv[1])
work = tempfile.mkdtemp(prefix="gvm-stored.")
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL: " + msg, file=sys.stderr)


home = os.path.join(work, "home")
os.makedirs(home)
w = work.encode()
tree = os.path.join(w, b"t")
os.makedirs(tree)
inputrc = os.path.join(work, "inputrc")
open(inputrc, "w").close()
env = {
    "HOME": home,
    "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
    "TERM": "xterm",
    "INPUTRC": inputrc,
    "LANG": "C.UTF-8",
    "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", ""),
}

# (row, the name's bytes: what a pipe gets, what a terminal gets, the
# beginning typed for its completion)
ROWS = [
    ("ASCII", b"plain", b"plain", b"pl"),
    ("UTF-8", b"caf\xc3\xa9", b"caf\xc3\xa9", b"caf"),
    ("control bytes", b"ctl\x1b[2J\x7fx", b"ctl\\033[2J\\177x", b"ct"),
    ("an invalid byte", b"bad\xffbyte", b"bad\\377byte", b"bad"),
    ("a backslash", b"back\\slash", b"back\\\\slash", b"back"),
]
for what, name, _, _ in ROWS:
    with open(os.path.join(tree, name), "wb") as f:
        f.write(what.encode())


def run(args, answers=b"", tty=True):
    """Runs the binary with standard output and standard error both on a
    pseudo-terminal, or both on one pipe; answers on a pipe. Gives what
    they got and the status."""
    if not tty:
        p = subprocess.run([BIN.encode(), *args], input=answers, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env=env, cwd=work, timeout=60)
        return p.stdout, p.returncode
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
    p = subprocess.Popen([BIN.encode(), *args], stdin=subprocess.PIPE, stdout=slave,
                         stderr=slave, env=env, cwd=work)
    os.close(slave)
    p.stdin.write(answers)
    p.stdin.close()
    out = b""
    deadline = time.time() + 60
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 5)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            break
        out += chunk
    else:
        fail("%r: no end" % args)
        p.kill()
    p.wait()
    os.close(master)
    return out.replace(b"\r\n", b"\n"), p.returncode


def shown(row, tty):
    return row[2] if tty else row[1]


def holds(what, data, expected):
    if expected not in data:
        fail("%s: %r not in %r" % (what, expected, data[-500:]))


# From the disk: the first scan's verbose lines.
for tty in (False, True):
    shutil.rmtree(home)
    os.makedirs(home)
    if os.path.exists(os.path.join(tree, b".gvm-id")):
        os.remove(os.path.join(tree, b".gvm-id"))
    out, status = run([b"-vv", b"--scan", tree], answers=b"1\n\n", tty=tty)
    if status != 0:
        fail("scan: status %d: %r" % (status, out[-300:]))
    for row in ROWS:
        holds("-vv --scan, %s, %s" % (row[0], tty), out,
              b"Adding " + tree + b"/" + shown(row, tty) + b"\n")
sid = open(os.path.join(tree, b".gvm-id"), "rb").read().strip()
seen = {}
for tty in (False, True):
    for what, args, line in [
        ("--list", [b"--list", sid], lambda n: b"\n" + n + b": "),
        ("-L", [b"-L", sid], lambda n: b"\n" + n + b": "),
    ]:
        out, _ = run(args, tty=tty)
        for row in ROWS:
            holds("%s, %s, %s" % (what, row[0], tty), b"\n" + out, line(shown(row, tty)))
    # The shell, its lines read from a pipe: ls on the disk and in the
    # storage, and each file's report.
    script = b"ls t\ncs " + sid + b"\nls\n"
    for _, name, _, _ in ROWS:
        script += b"info --file " + name.replace(b"\\", b"\\\\") + b"\n"
    out, _ = run([b"-i"], answers=script, tty=tty)
    for row in ROWS:
        n = shown(row, tty)
        if out.count(b"\n" + n + b"\n") < 2:
            fail("shell ls, %s, %s: not twice in %r" % (row[0], tty, out[-600:]))
        holds("info --file, %s, %s" % (row[0], tty), out, b"Seen in " + sid + b"\t" + n + b"\n")
    # From the database: the restore's verbose lines and a warning for a
    # file with no good copy left.
    dest = b"dest%d" % tty
    with open(os.path.join(tree, ROWS[3][1]), "ab") as f:
        f.write(b"changed")
    out, status = run([b"-vv", b"--restore", sid, b"", dest], answers=b"1\n\n", tty=tty)
    for row in ROWS:
        n = shown(row, tty)
        if row is ROWS[3]:
            holds("restore warning, %s" % tty, out,
                  b"Warning: not restored: " + w + b"/" + dest + b"/" + n + b": ")
        else:
            holds("-vv --restore, %s, %s" % (row[0], tty), out, b" to " + w + b"/" + dest + b"/" + n + b"\n")
            with open(os.path.join(w, dest, row[1]), "rb") as f:
                if f.read() != row[0].encode():
                    fail("restore of %s wrote other bytes" % row[0])
    if status != 1:
        fail("restore with a file not restored: status %d" % status)
    with open(os.path.join(tree, ROWS[3][1]), "wb") as f:
        f.write(ROWS[3][0].encode())
    run([b"--scan", tree], answers=b"\n", tty=False)


# Tab completion at the terminal, on the disk and in the storage: each name
# completes from all but its last character to the same word, and the
# completed word finds the stored entry.
def shell_at_terminal(keys):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(tree)
        os.execve(BIN, [BIN, "-i"], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
    out = b""
    pending = list(keys)
    deadline = time.time() + 60
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.3)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        elif pending:
            os.write(fd, pending.pop(0))
    else:
        fail("shell at a terminal: no end")
        os.kill(pid, 9)
    os.waitpid(pid, 0)
    return out


for row in ROWS:
    begun = row[3]
    local = shell_at_terminal([b"ls " + begun + b"\t", b"\x15", b"quit\r"])
    stored = shell_at_terminal([b"cs " + sid + b"\r", b"ls " + begun + b"\t", b"\r",
                                b"info --file " + begun + b"\t", b"\r", b"quit\r"])
    # The line as the editor echoes it once completed: the same in both
    # contexts.
    echoed = re.search(rb"> (ls " + re.escape(begun) + rb"[^\r\n]*?) ?\r\n", stored)
    if not echoed or echoed.group(1) == b"ls " + begun:
        fail("completion in the storage, %s: nothing completed: %r" % (row[0], stored[-600:]))
    elif echoed.group(1) + b" " not in local:
        fail("completion in the storage, %s: %r not as on the disk: %r"
             % (row[0], echoed.group(1), local[-300:]))
    for what, line in [("ls", row[2]), ("info --file", b"Seen in " + sid + b"\t" + row[2])]:
        if not re.search(rb"[\r\n]" + re.escape(line) + rb"\r?\n", stored):
            fail("completed %s, %s: %r not in %r" % (what, row[0], line, stored[-600:]))

shutil.rmtree(work, ignore_errors=True)
if failures:
    sys.exit(1)
print("stored_names_pty: all passed")
