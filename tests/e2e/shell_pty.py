#!/usr/bin/env python3
# End-to-end: the interactive shell at a pseudo-terminal, driven by real key
# sequences: tab completion, the candidate list (its question and pager),
# history across a commit, a paste of several lines, a resize, Ctrl-C,
# hangup and SIGTERM at the prompt and during a command, Ctrl-D, quit, the
# editor at the terminal while standard output goes to a file; names from
# disks shown escaped at the terminal, raw on a pipe.
#
#   tests/e2e/shell_pty.py BINARY
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

BIN = os.path.realpath(sys.argv[1])
work = tempfile.mkdtemp(prefix="gvm-pty.")
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL: " + msg, file=sys.stderr)


home = os.path.join(work, "home")
tree = os.path.join(work, "tree")
os.makedirs(os.path.join(tree, "some", "dir"))
os.makedirs(home)
with open(os.path.join(tree, "some", "a"), "w") as f:
    f.write("a")
# Two names that share only the first byte of their first character.
os.makedirs(os.path.join(tree, "uni"))
for name in ("\u00e91", "\u00e82"):
    open(os.path.join(tree, "uni", name), "w").close()
# More candidates than readline lists without asking.
os.makedirs(os.path.join(tree, "many"))
for k in range(120):
    open(os.path.join(tree, "many", "f%03d" % k), "w").close()
# A name that is no UTF-8.
os.makedirs(os.path.join(tree, "bad"))
with open(os.path.join(tree.encode(), b"bad", b"n\xc3"), "w") as f:
    f.write("bad")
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


def gvm(*args, stdin=b""):
    return subprocess.run([BIN, *args], input=stdin, capture_output=True, env=env, cwd=tree)


def sessions():
    out = gvm("-s", "sessions").stdout.decode()
    return len([l for l in out.splitlines() if l])


class Shell:
    def __init__(self, stdout=None, cwd=tree, inherit=None):
        pid, fd = pty.fork()
        if pid == 0:
            # As a terminal starts a program: the signals neither ignored
            # nor blocked, whatever the test runner left; but the one of
            # `inherit` (signal, "ignored" or "blocked") as it says.
            caught = {signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGWINCH}
            signal.pthread_sigmask(signal.SIG_UNBLOCK, caught)
            for sig in caught:
                signal.signal(sig, signal.SIG_DFL)
            if inherit is not None and inherit[1] == "ignored":
                signal.signal(inherit[0], signal.SIG_IGN)
            elif inherit is not None and inherit[1] == "blocked":
                signal.pthread_sigmask(signal.SIG_BLOCK, {inherit[0]})
            if stdout is not None:
                out = os.open(stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(out, 1)
                os.close(out)
            os.chdir(cwd)
            os.execve(BIN, [BIN, "-i"], env)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.seen = b""
        self.transcript = b""

    def send(self, data):
        os.write(self.fd, data)

    def expect(self, pattern, what, timeout=20, last=True):
        """Reads until `pattern` (bytes regex) appears after the last match."""
        end = time.time() + timeout
        while True:
            m = re.search(pattern, self.seen)
            if m:
                self.before = self.seen[:m.start()]
                self.seen = self.seen[m.end():]
                return True
            left = end - time.time()
            if left <= 0:
                if last:
                    fail(f"{what}: {pattern!r} not seen; got {self.seen[-300:]!r}")
                return False
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    fail(f"{what}: the shell ended; got {self.seen[-300:]!r}")
                    return False
                self.seen += chunk
                self.transcript += chunk

    def rest(self, timeout=20):
        """Everything the shell still writes until it ends, then its status."""
        end = time.time() + timeout
        while time.time() < end:
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if r:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                self.seen += chunk
        return self.wait(timeout=5)

    def wait(self, timeout=20, kill=True):
        end = time.time() + timeout
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return status
            try:
                r, _, _ = select.select([self.fd], [], [], 0.1)
                if r:
                    os.read(self.fd, 4096)
            except OSError:
                pass
        if kill:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        return None


PROMPT = rb"> $|> (?=\x1b|\r|$)"
prompt = re.escape(tree.encode()) + rb" > "

# The tree becomes a storage through a piped scan (its questions answered
# by the next lines): one session.
r = gvm("-i", stdin=("scan %s\n1\nphotos\n" % tree).encode())
if r.returncode != 0 or sessions() != 1:
    fail("set-up scan: status %d, %d sessions: %r" % (r.returncode, sessions(), r.stderr[-300:]))

sh = Shell()
sh.expect(prompt, "first prompt")
# A directory is completed with its "/" and no space.
sh.send(b"ls so\t")
sh.expect(rb"ls some/", "tab completes a directory")
sh.send(b"\x15")  # kill the line
# TAB TAB lists the candidates with their help.
sh.send(b"c\t\t")
sh.expect(rb"cs\tchange current storage \(no arg for local, '-' for previous\)", "candidate list")
sh.send(b"\x15\r")
sh.expect(prompt, "prompt after the list")
# A line typed before "commit" is recalled in the next shell session.
sh.send(b"label --storage %s first\r" % open(os.path.join(tree, ".gvm-id"), "rb").read())
sh.expect(prompt, "prompt after label")
sh.send(b"commit\r")
sh.expect(prompt, "prompt after commit")
sh.send(b"\x1b[A\x1b[A")
sh.expect(rb"label --storage [0-9a-f]+ first", "history recalls the line")
sh.send(b"\x15")
# Ctrl-C at the prompt: the message, and the shell goes on. Pressed once: a
# key the shell lost would be a fault.
sh.send(b"\x03")
sh.expect(rb"Ctrl-C pressed\. Type quit to exit\r?\n", "Ctrl-C message")
sh.expect(prompt, "prompt after Ctrl-C")
# Ctrl-C during a long scan ends the program; the database holds the
# sessions committed before.
big = os.path.join(tree, "some", "big")
with open(big, "wb") as f:
    f.truncate(3 << 30)
sh.send(b"scan %s\r" % tree.encode())
# The line is taken once its end is echoed: from then on a Ctrl-C belongs to
# the command. Sent earlier, it would find the line unread and wipe it.
sh.expect(rb"scan " + re.escape(tree.encode()) + rb"\r*\n", "the scan line taken")
sh.send(b"\x03")
status = sh.wait(timeout=30)
if status is None or not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGINT:
    fail("Ctrl-C during a scan: the shell did not end by SIGINT (status %r)" % (status,))
os.unlink(big)
if sessions() != 2:
    fail("Ctrl-C during a scan: %d sessions, expected 2" % sessions())

# quit ends the shell with status 0.
sh = Shell()
sh.expect(prompt, "prompt of a new shell")
sh.send(b"quit\r")
status = sh.wait()
if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("quit: status %r" % (status,))

# Names and labels from a disk that hold control characters and a raw
# byte: escaped at the terminal (ls in both contexts, the candidate list,
# "Seen in", "show storages", the prompt, --list and --show storages), the
# bytes unchanged on a pipe.
odd = os.path.join(work, "odd").encode()
weird = os.path.join(odd, b"dir\x1b[33m")
os.makedirs(weird)
names = [b"\x1b[2J\x1b[31mred", b"two\nlines", b"raw\xff"]
for n in names + [os.path.join(b"dir\x1b[33m", b"inner")]:
    with open(os.path.join(odd, n), "wb") as f:
        f.write(n)
label = b"lab\x1b[5mel"
r = gvm("-i", stdin=b"scan %s\n1\n%s\n" % (odd, label))
odd_sid = open(os.path.join(odd, b".gvm-id"), "rb").read().strip()
if r.returncode != 0:
    fail("odd names: set-up scan: status %d: %r" % (r.returncode, r.stderr[-300:]))
raw_controls = [b"\x1b[2J", b"\x1b[31m", b"\x1b[33m", b"\x1b[5m", b"\xff"]
shown_entries = [rb"\\033\[2J\\033\[31mred", rb"dir\\033\[33m/", rb"raw\\377", rb"two\\nlines"]
# A storage lists its names as the disk does, a byte that is no UTF-8 too.
stored_entries = shown_entries


def odd_prompt(directory):
    return re.escape(directory.replace(b"\x1b", b"\\033")) + rb" > "


sh = Shell(cwd=weird)
sh.expect(odd_prompt(weird), "odd names: first prompt")
sh.send(b"info --file inner\r")
sh.expect(rb"Seen in [0-9a-f]+\tdir\\033\[33m/inner\r?\n", "odd names: Seen in")
sh.expect(odd_prompt(weird), "odd names: prompt after info")
sh.send(b"cd .\r")
sh.expect(odd_prompt(weird), "odd names: prompt after cd")
sh.send(b"cd ..\r")
sh.expect(odd_prompt(odd), "odd names: prompt after cd ..")
sh.send(b"ls\r")
for e in shown_entries:
    sh.expect(e + rb"\r?\n", "odd names: local ls")
sh.expect(odd_prompt(odd), "odd names: prompt after ls")
sh.send(b"ls \t\t")
for e in shown_entries:
    sh.expect(e + rb"\r?\n", "odd names: candidate list")
sh.send(b"\x15\r")
sh.expect(odd_prompt(odd), "odd names: prompt after the list")
sh.send(b"show storages\r")
sh.expect(rb"lab\\033\[5mel\r?\n", "odd names: show storages")
sh.send(b"cs %s\r" % odd_sid)
sh.expect(rb"\] / > ", "odd names: prompt in the storage")
sh.send(b"ls\r")
for e in stored_entries:
    sh.expect(e + rb"\r?\n", "odd names: storage ls")
sh.send(b"quit\r")
sh.wait()
for c in raw_controls:
    if c in sh.transcript:
        fail("odd names: the terminal got %r raw" % c)


def at_terminal(*args):
    """Everything the binary writes when its standard streams are a terminal."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(tree)
        os.execve(BIN, [BIN, *args], env)
    out = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    os.waitpid(pid, 0)
    return out


listed = at_terminal("--list", odd_sid.decode())
shown_storages = at_terminal("--show", "storages")
for c in raw_controls:
    if c in listed or c in shown_storages:
        fail("odd names: --list or --show storages wrote %r raw to the terminal" % c)
for e in [rb"\\033\[2J\\033\[31mred: \d+", rb"dir\\033\[33m/inner: \d+", rb"raw\\377: \d+",
          rb"two\\nlines: \d+"]:
    if not re.search(e, listed):
        fail("odd names: --list at a terminal: %r not seen in %r" % (e, listed[-300:]))
# The label as the shell shows it, not in the printed form's "\ESC".
if not re.search(rb'\["lab\\033\[5mel"\]', shown_storages):
    fail("odd names: --show storages at a terminal: %r" % shown_storages[-300:])

# On a pipe every byte is as the disk has it.
piped = subprocess.run([BIN, "-i"], input=b"ls\nshow storages\ninfo --file dir\x1b[33m/inner\n",
                       capture_output=True, env=env, cwd=odd).stdout
for n in [names[0], names[1], names[2], b"dir\x1b[33m/", label, b"dir\x1b[33m/inner"]:
    if n + b"\n" not in piped:
        fail("odd names: the pipe did not get %r raw: %r" % (n, piped[-300:]))
listed = gvm("--list", odd_sid.decode()).stdout
for n in names:
    if not re.search(re.escape(n) + rb": \d+\n", listed):
        fail("odd names: --list on a pipe did not give %r raw: %r" % (n, listed[-300:]))


def signalled(status, sig):
    return status is not None and os.WIFSIGNALED(status) and os.WTERMSIG(status) == sig


sid = open(os.path.join(tree, ".gvm-id"), "rb").read().strip()
sh = Shell()
sh.expect(prompt, "prompt for completion")
# Past completion-query-items the list is asked for, and then paged.
sh.send(b"ls many/f\t\t")
sh.expect(rb"Display all 120 possibilities\? \(y or n\)", "the list is asked for")
sh.send(b"n")
sh.expect(rb"ls many/f$", "the line back after no")
if re.search(rb"many/f0", sh.seen):
    fail("the list was shown after no")
sh.send(b"\x15ls many/f\t\t")
sh.expect(rb"Display all 120 possibilities\? \(y or n\)", "the list asked for again")
sh.send(b"y")
sh.expect(rb"--More--", "the pager")
shown = re.findall(rb"many/f\d{3}", sh.before)
if len(shown) != 23:
    fail("first page: %d candidates, expected 23" % len(shown))
sh.seen = b""
sh.send(b"q")
sh.expect(rb"ls many/f$", "the line back after the pager")
if re.search(rb"many/f\d{3}", sh.seen):
    fail("candidates shown after q at the pager")
sh.send(b"\x15")
sh.send(b"cs %s\r" % sid)
sh.expect(rb"\] / > ", "inside the storage")
# Two candidates that share only a first byte: TAB inserts nothing of the
# character, and completion goes on once it is typed.
sh.send(b"ls uni/\t\t")
sh.expect(rb"\] / > ls uni/$", "the line kept whole after the list")
for name in (rb"uni/\xc3\xa91\r\n", rb"uni/\xc3\xa82\r\n"):
    if not re.search(name, sh.before):
        fail("candidate %r not listed: %r" % (name, sh.before))
sh.send(b"\xc3\xa9\t")
sh.expect(rb"1 ", "completion after a typed character")
sh.send(b"\x15")
# A name that is no UTF-8, completed inside the storage, names its entry.
sh.send(b"ls bad/\t")
# The line editor echoes the word's byte itself; the shell's lines escape it.
sh.expect(rb"ls bad/n\xc3 ", "the bad name completed")
sh.send(b"\r")
sh.expect(rb"bad/n\\303\r?\n", "ls finds the completed name")
sh.send(b"info --file bad/n\t")
sh.expect(rb"n\xc3 ", "the bad name completed for info")
sh.send(b"\r")
sh.expect(rb"[0-9a-f]{16}", "info finds the completed name")
sh.send(b"cs\r")
sh.expect(prompt, "back to the local context")
# A paste of two lines runs them one by one.
sh.send(b"\x1b[200~ls uni\rls some\x1b[201~\r")
sh.expect(rb"\xc3\xa82", "the first pasted line ran")
sh.expect(prompt + rb"ls some\r?\n", "the second pasted line shown at its prompt")
sh.expect(rb"dir/", "the second pasted line ran")
sh.expect(prompt, "prompt after the paste")
if b"Unable to parse" in sh.seen:
    fail("a pasted line was not parsed")
# A resize at the prompt is taken: on a window narrower than the prompt
# and the line, going to the start of the line goes up a screen line.
fcntl.ioctl(sh.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 40, 0, 0))
time.sleep(0.3)
sh.send(b"x" * 30)
sh.expect(b"x{30}", "the line typed after the resize")
sh.send(b"\x01")
sh.expect(rb"^\x1b\[A", "the cursor up to the start of the wrapped line")
sh.send(b"\x15")
fcntl.ioctl(sh.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
sh.send(b"quit\r")
sh.wait()

# Ctrl-D at an empty prompt ends the line once.
sh = Shell()
sh.expect(prompt, "prompt before Ctrl-D")
sh.send(b"\x04")
status = sh.rest()
if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("Ctrl-D: status %r" % (status,))
if sh.seen.count(b"\n") != 1:
    fail("Ctrl-D: %d line ends: %r" % (sh.seen.count(b"\n"), sh.seen))

# A hangup or SIGTERM at the prompt ends the shell as the end of input does
# (the session in hand is appended), then by that signal.
for sig in (signal.SIGTERM, signal.SIGHUP):
    before = sessions()
    sh = Shell()
    sh.expect(prompt, "prompt before %s" % sig.name)
    sh.send(b"label --storage %s %s\r" % (sid, sig.name.encode()))
    sh.expect(prompt, "prompt after the label")
    if sig == signal.SIGHUP:
        os.close(sh.fd)  # the terminal goes: the kernel hangs up
        status = None
        end = time.time() + 20
        while status is None and time.time() < end:
            pid, st = os.waitpid(sh.pid, os.WNOHANG)
            status = st if pid else None
            time.sleep(0.05)
    else:
        os.kill(sh.pid, sig)
        status = sh.wait()
    if not signalled(status, sig):
        fail("%s at the prompt: status %r" % (sig.name, status))
    if sessions() != before + 1:
        fail("%s at the prompt: %d sessions, expected %d" % (sig.name, sessions(), before + 1))

# A signal sent at the prompt that the shell's starter ignored or blocked
# stays so: the shell goes on at its prompt. Left to the shell, SIGINT is
# Ctrl-C, and a hangup or SIGTERM ends the shell as above.
for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    for how in ("default", "ignored", "blocked"):
        name = "%s inherited %s" % (sig.name, how)
        before = sessions()
        sh = Shell(inherit=(sig, how))
        sh.expect(prompt, "%s: first prompt" % name)
        sh.send(b"label --storage %s %s-%s\r" % (sid, sig.name.encode(), how.encode()))
        sh.expect(prompt, "%s: prompt after the label" % name)
        os.kill(sh.pid, sig)
        if how == "default" and sig == signal.SIGINT:
            sh.expect(re.escape(b"Ctrl-C pressed. Type quit to exit"), "%s: the message" % name)
            sh.expect(prompt, "%s: the prompt after the message" % name)
        elif how != "default":
            time.sleep(0.3)
            r, _, _ = select.select([sh.fd], [], [], 0)
            if r:
                sh.seen += os.read(sh.fd, 4096)
            if b"Ctrl-C" in sh.seen:
                fail("%s: taken as Ctrl-C: %r" % (name, sh.seen[-300:]))
        if how == "default" and sig != signal.SIGINT:
            status = sh.wait()
            if not signalled(status, sig):
                fail("%s at the prompt: status %r" % (name, status))
        else:
            sh.send(b"quit\r")
            status = sh.wait()
            if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
                fail("%s at the prompt, then quit: status %r" % (name, status))
        if sessions() != before + 1:
            fail("%s at the prompt: %d sessions, expected %d" % (name, sessions(), before + 1))

# During a command SIGTERM keeps its default action: a scan waiting for
# its question's answer ends, and its session is not appended.
other = os.path.join(work, "other")
os.makedirs(other)
open(os.path.join(other, "f"), "w").close()
before = sessions()
sh = Shell()
sh.expect(prompt, "prompt before a scan asks")
sh.send(b"scan %s\r" % other.encode())
sh.expect(rb"Create one", "the scan asks")
os.kill(sh.pid, signal.SIGTERM)
status = sh.wait()
if not signalled(status, signal.SIGTERM):
    fail("SIGTERM during a command: status %r" % (status,))
if sessions() != before:
    fail("SIGTERM during a command: %d sessions, expected %d" % (sessions(), before))

# Ctrl-D at each question a command asks fails that command alone: one
# line, nothing of it recorded or made; the shell ends as at the end of
# input, the label before it appended, with status 1.
dest = os.path.join(work, "eoq")
rows = [
    ("scan, at the choice", [b"scan %s" % other.encode()], [(rb"Create one", None)]),
    ("scan, at the label", [b"scan %s" % other.encode()],
     [(rb"Create one", b"1"), (rb"Add label", None)]),
    ("scan, at the choice asked again", [b"scan %s" % other.encode()],
     [(rb"Create one", b"9"), (rb"(?s)none of the numbers.*Create one", None)]),
    ("backup by size", [b"backup -s 1M %s" % dest.encode()], [(rb"Add label", None)]),
    ("backup of a storage path", [b"cs %s" % sid, b"backup /some %s" % dest.encode()],
     [(rb"Add label", None)]),
    ("tracked restore, at the choice", [b"cs %s" % sid, b"restore --track /some %s" % dest.encode()],
     [(rb"Create one", None)]),
    ("tracked restore, at the label", [b"cs %s" % sid, b"restore --track /some %s" % dest.encode()],
     [(rb"Create one", b"1"), (rb"Add label", None)]),
]
for k, (name, lines, questions) in enumerate(rows):
    before = sessions()
    sh = Shell()
    sh.expect(prompt, "%s: first prompt" % name)
    sh.send(b"label --storage %s eoq-%d\r" % (sid, k))
    sh.expect(prompt, "%s: prompt after the label" % name)
    for l in lines:
        sh.send(l + b"\r")
        sh.expect(re.escape(l) + rb"\r*\n", "%s: the line taken" % name)
        if l.startswith(b"cs "):
            sh.expect(rb"\] / > ", "%s: inside the storage" % name)
    for question, answer in questions:
        sh.expect(question, "%s: %r asked" % (name, question))
        time.sleep(0.2)  # the question waits for its answer
        sh.send(answer + b"\r" if answer is not None else b"\x04")
    sh.expect(rb"Error: the input ended at a question; the command recorded nothing "
              rb"\(<stdin>: hGetLine: end of file\)", "%s: the line" % name)
    status = sh.rest()
    if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 1:
        fail("%s: status %r" % (name, status))
    if sessions() != before + 1:
        fail("%s: %d sessions, expected %d" % (name, sessions(), before + 1))
    if b"eoq-%d" % k not in gvm("-s", "storages").stdout:
        fail("%s: the label before was lost" % name)
    if os.path.exists(dest) or os.path.exists(os.path.join(other, ".gvm-id")):
        fail("%s: something made" % name)

# With standard output in a file, the prompt and the echo stay at the
# terminal and the output goes to the file.
out = os.path.join(work, "out")
sh = Shell(stdout=out)
sh.expect(prompt, "prompt with the output in a file")
sh.send(b"ls some\r")
sh.expect(rb"ls some\r?\n", "the echo at the terminal")
sh.expect(prompt, "prompt after ls with the output in a file")
sh.send(b"quit\r")
status = sh.wait()
written = open(out, "rb").read()
if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("output in a file: status %r" % (status,))
if b"dir/" not in written or b" > " in written:
    fail("output in a file: %r" % written[:300])

shutil.rmtree(work, ignore_errors=True)
if failures:
    print("%d pseudo-terminal check(s) failed" % len(failures), file=sys.stderr)
    sys.exit(1)
print("all pseudo-terminal checks passed")
