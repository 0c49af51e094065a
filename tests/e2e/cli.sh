#!/usr/bin/env bash
# End-to-end checks of the gravenmoor binary, run as a user runs it, in a
# scratch HOME. Each case compares standard output, standard error and the
# exit status with tests/e2e/expected/<case>.{stdout,stderr,status}; the
# place a fatal stop was raised is masked ("raised at ..."), since it names
# the build's source path.
#
#   tests/e2e/cli.sh BINARY            run the cases
#   GVM_E2E_UPDATE=1 tests/e2e/cli.sh BINARY   rewrite the expected files
set -uo pipefail

bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
expected="$here/expected"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mask() { sed -E 's/^  raised at .*/  raised at .../'; }

# check NAME WORD...: runs the binary on the words and compares.
check() {
  local name=$1
  shift
  local status=0
  "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  mask <"$work/err" >"$work/err.masked"
  if [ "${GVM_E2E_UPDATE:-}" = 1 ]; then
    cp "$work/out" "$expected/$name.stdout"
    cp "$work/err.masked" "$expected/$name.stderr"
    echo "$status" >"$expected/$name.status"
    return
  fi
  cmp -s "$work/out" "$expected/$name.stdout" ||
    fail "$name: standard output differs: $(diff "$expected/$name.stdout" "$work/out" | head -5)"
  cmp -s "$work/err.masked" "$expected/$name.stderr" ||
    fail "$name: standard error differs: $(diff "$expected/$name.stderr" "$work/err.masked" | head -5)"
  [ "$status" = "$(cat "$expected/$name.status")" ] ||
    fail "$name: exit status $status, expected $(cat "$expected/$name.status")"
}

# The first run makes the application directory and the environment identity.
check help
[[ $(cat "$HOME/.gvm/env-id" 2>/dev/null) =~ ^[0-9a-f]{32}$ ]] || fail "help: no env-id made"
id=$(cat "$HOME/.gvm/env-id")
check help-option -h
[ "$(cat "$HOME/.gvm/env-id")" = "$id" ] || fail "help: env-id changed"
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

# The commands of later versions say so.
check interact -i
check selftest -T all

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

# The failure report names the program as invoked.
ln -s "$bin" "$work/gvm"
status=0
"$work/gvm" -q >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] && [ "$(head -1 "$work/err")" = "gvm: Not implemented" ] ||
  fail "invoked as gvm: $(head -1 "$work/err")"

# The file-operation log option changes nothing for help and query, and they
# write no line to the log.
log=/tmp/gvm-logging.log
before=$(stat -c %s:%Y "$log" 2>/dev/null || echo none)
"$bin" --IOlog >/dev/null 2>&1
"$bin" --IOlog -q >/dev/null 2>&1
[ "$(stat -c %s:%Y "$log" 2>/dev/null || echo none)" = "$before" ] || fail "help or query wrote to $log"

# The monitoring endpoint: the start line with the port, or one warning when
# the port is taken; the command goes on either way.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
out=$("$bin" --monitor="$port" x 2>&1)
[ "$out" = "Started server on http://localhost:$port
Extra arguments: x" ] || fail "monitor: $out"
python3 - "$bin" <<'PY' || fail "monitor on a taken port"
import socket, subprocess, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
port = s.getsockname()[1]
r = subprocess.run([sys.argv[1], "--monitor=%d" % port, "x"], capture_output=True, text=True)
want = ("Warning: monitoring endpoint: cannot listen on 127.0.0.1:%d: Address already in use\n"
        "Extra arguments: x\n" % port)
if r.returncode != 0 or r.stdout != want or r.stderr:
    print(r, file=sys.stderr)
    sys.exit(1)
PY

if [ "$failures" -gt 0 ]; then
  echo "$failures end-to-end check(s) failed" >&2
  exit 1
fi
echo "all end-to-end checks passed"
