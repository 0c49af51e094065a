# The shell at a pseudo-terminal, for the suites that drive its line editor
# (tests/e2e/editor_pty.py, keys_pty.py).
import fcntl
import os
import re
import select
import signal
import struct
import sys
import termios
import time

# The terminal's modes a program must leave: canonical, echoing, carriage
# returns read as line ends.
SANE = (True, True, True)


def failure_log():
    """The failures of a suite, and the call that says one and keeps it."""
    failures = []

    def fail(msg):
        failures.append(msg)
        print("FAIL: " + msg, file=sys.stderr)

    return failures, fail


def shell_env(home, inputrc):
    """The environment of a shell at an xterm of its own, with an empty
    inputrc so that no user's key bindings reach the suite."""
    open(inputrc, "w").close()
    return {
        "HOME": home,
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "TERM": "xterm",
        "INPUTRC": inputrc,
        "LANG": "C.UTF-8",
        "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", ""),
    }


def make_listing_tree(tree):
    """`tree` with one file in "some" and, in "many", more candidates than
    readline lists without asking, more than a screen."""
    os.makedirs(os.path.join(tree, "some"))
    open(os.path.join(tree, "some", "a"), "w").close()
    os.makedirs(os.path.join(tree, "many"))
    for k in range(120):
        open(os.path.join(tree, "many", "f%03d" % k), "w").close()


class Shell:
    """The shell at a pseudo-terminal. As a job (`job`), it runs in a
    process group of its own under a session leader that waits for it, so
    that Ctrl-Z stops it as under a shell with job control."""

    def __init__(self, binary, env, cwd, fail, job=False, ignore=()):
        self.fail = fail
        master, slave = os.openpty()
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(master)
                os.close(r)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.close(slave)
                caught = {signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGWINCH,
                          signal.SIGTSTP, signal.SIGTTOU, signal.SIGCONT}
                signal.pthread_sigmask(signal.SIG_UNBLOCK, caught)
                for sig in caught:
                    signal.signal(sig, signal.SIG_DFL)
                for sig in ignore:
                    signal.signal(sig, signal.SIG_IGN)
                os.chdir(cwd)
                if not job:
                    os.write(w, b"%d\n" % os.getpid())
                    os.execve(binary, [binary, "-i"], env)
                # The leader outlives a hangup (only it gets the SIGHUP; the
                # shell then reads the end of its input), to tell the end.
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
                shell = os.fork()
                if shell == 0:
                    os.setpgid(0, 0)
                    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                    signal.signal(signal.SIGHUP, signal.SIG_IGN if signal.SIGHUP in ignore
                                  else signal.SIG_DFL)
                    os.execve(binary, [binary, "-i"], env)
                os.setpgid(shell, shell)
                os.tcsetpgrp(0, shell)
                os.write(w, b"%d\n" % shell)
                while True:
                    _, st = os.waitpid(shell, os.WUNTRACED | os.WCONTINUED)
                    if os.WIFEXITED(st):
                        os._exit(os.WEXITSTATUS(st))
                    if os.WIFSIGNALED(st):
                        os._exit(128 + os.WTERMSIG(st))
            finally:
                os._exit(127)
        os.close(w)
        self.pid = int(os.read(r, 64))
        os.close(r)
        self.waiter, self.master, self.slave, self.job = pid, master, slave, job
        self.seen = b""
        self.transcript = b""
        self.status = None

    def send(self, data):
        os.write(self.master, data)

    def read_some(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        self.seen += chunk
        self.transcript += chunk
        return True

    def expect(self, pattern, what, timeout=30):
        """Reads until `pattern` (bytes regex) appears after the last match."""
        end = time.time() + timeout
        while True:
            m = re.search(pattern, self.seen)
            if m:
                self.before = self.seen[:m.start()]
                self.seen = self.seen[m.end():]
                return True
            if time.time() > end or (not self.read_some(min(0.2, end - time.time()))
                                     and self.ended()):
                self.fail("%s: %r not seen; got %r" % (what, pattern, self.seen[-300:]))
                return False

    def ended(self):
        if self.status is None:
            pid, st = os.waitpid(self.waiter, os.WNOHANG)
            if pid:
                # As a job, the leader's own exit status tells the shell's.
                if self.job and os.WIFSIGNALED(st):
                    self.status = ("leader", os.WTERMSIG(st))
                elif self.job:
                    code = os.WEXITSTATUS(st)
                    self.status = ("signal", code - 128) if code > 128 else ("exit", code)
                else:
                    self.status = (("signal", os.WTERMSIG(st)) if os.WIFSIGNALED(st)
                                   else ("exit", os.WEXITSTATUS(st)))
        return self.status is not None

    def wait(self, timeout=30):
        end = time.time() + timeout
        while not self.ended() and time.time() < end:
            self.read_some(0.1)
        if not self.ended():
            os.kill(self.pid, signal.SIGKILL)
            time.sleep(0.2)
            self.ended()
            return None
        while self.read_some(0):
            pass
        return self.status

    def settled(self, timeout=30):
        """Waits until the shell has read every key sent and waits for more
        (asleep, nothing left to read), twice in a row."""
        end = time.time() + timeout
        calm = 0
        while time.time() < end:
            self.read_some(0.03)
            waiting = fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0")
            if struct.unpack("i", waiting)[0] == 0 and self.state() in ("S", "T"):
                calm += 1
                if calm >= 3:
                    return True
            else:
                calm = 0
        self.fail("the shell did not take its keys")
        return False

    def state(self):
        try:
            return open("/proc/%d/stat" % self.pid).read().rsplit(") ", 1)[1].split()[0]
        except OSError:
            return None

    def peak_memory(self):
        try:
            for line in open("/proc/%d/status" % self.pid):
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        except OSError:
            pass
        return None

    def modes(self):
        """The terminal's local and input modes: sane is canonical, echoing,
        carriage returns read as line ends."""
        a = termios.tcgetattr(self.slave)
        return (bool(a[3] & termios.ICANON), bool(a[3] & termios.ECHO),
                bool(a[0] & termios.ICRNL))

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
