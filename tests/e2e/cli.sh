#!/usr/bin/env bash
# End-to-end checks of the gravenmoor binary's command line: help and usage,
# option errors, surplus words and the word checks of the commands, the
# failure report. tests/e2e/lib.sh has the harness.
#
#   tests/e2e/cli.sh BINARY                    run the cases
#   GVM_E2E_UPDATE=1 tests/e2e/cli.sh BINARY   rewrite the expected files
source "$(dirname "$0")/lib.sh"

# Help opens no database and creates nothing.
check help
[ ! -e "$HOME/.gvm" ] || fail "help: made $HOME/.gvm"
check help-option -h
check extra-arguments x y
check help-extra-arguments --help "" z

# Option errors: all of them, then the usage text, in one user error.
check option-errors --bogus -x --s -- --ignored
check missing-argument -a -p
check ambiguous-before-unrecognised -y --re
check surplus-argument --scan=1 --db
check bad-show-word -s Stats -a
check bad-priority -a -p seven
check bad-size -b /tmp -S 1q
check bad-port --monitor=port

# Commands that refuse words print only the extra-arguments line.
check show-stats-extra -s stats x y
check check-backup-extra --cb /nowhere x
[ ! -e "$HOME/.gvm/db.gvm" ] || fail "a refused command made the database"

# Word checks that come before anything else.
check query -q words
check merge-usage -m
check slice-usage --slice
check truncate-usage --truncate 2
check restore-usage -r a b

# The shell with no input: it ends at once, status 0; words after it are
# refused.
check interact -i
check interact-extra -i x

# The self-test's listing, and a word that names no test (tests/e2e/
# selftest.sh runs the tests themselves).
check test-list -T list
check test-unknown -T nope

# Without HOME there is no application directory.
status=0
env -u HOME "$bin" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] && [ ! -s "$work/out" ] &&
  [ "$(cat "$work/err")" = "gravenmoor: HOME: getEnv: does not exist (no environment variable)" ] ||
  fail "no HOME: status $status, $(cat "$work/err")"

# Output that cannot be written is a failure.
status=0
"$bin" >/dev/full 2>"$work/err" || status=$?
[ "$status" = 1 ] && grep -q "No space left on device" "$work/err" ||
  fail "help to a full disk: status $status, $(cat "$work/err")"

# Output to a pipe that nobody reads is the same failure with and without
# the monitoring endpoint (whose library ignores SIGPIPE in the whole
# process): help fits in the output buffer and fails at the end, a long
# line fails on its way.
python3 - "$bin" "$(freePort)" <<'PY' || fail "output to a closed pipe"
import os, subprocess, sys
binary, port = sys.argv[1], sys.argv[2]
want = b"gravenmoor: <stdout>: hFlush: resource vanished (Broken pipe)\n"
many = [str(k) for k in range(3000)]
for words in (["-h"], many, ["--monitor=" + port, "-h"], ["--monitor=" + port] + many):
    r, w = os.pipe()
    os.close(r)
    run = subprocess.run([binary] + words, stdout=w, stderr=subprocess.PIPE)
    os.close(w)
    if run.returncode != 1 or run.stderr != want:
        print("%s: status %d, %r" % (words[:2], run.returncode, run.stderr), file=sys.stderr)
        sys.exit(1)
PY

# The failure report names the program as invoked.
ln -s "$bin" "$work/gvm"
status=0
"$work/gvm" -q >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] && [ "$(head -1 "$work/err")" = "gvm: Not implemented" ] ||
  fail "invoked as gvm: $(head -1 "$work/err")"

finish
