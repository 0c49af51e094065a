#!/usr/bin/env bash
# End-to-end checks of the built-in self-test (gravenmoor --test), each run
# in the scratch HOME of tests/e2e/lib.sh, comparing the exit status and
# both streams byte for byte, progress line included, with
# tests/e2e/expected/selftest-<case>.{stdout,stderr,status}. The figures the
# entries print are the same on every run, so only the source place of a
# fatal stop is masked.
#
#   tests/e2e/selftest.sh BINARY fast         the default run (the Fast entries)
#   tests/e2e/selftest.sh BINARY list         the listing
#   tests/e2e/selftest.sh BINARY words        choosing by keys and numbers
#   tests/e2e/selftest.sh BINARY slow KEY     one Slow entry
#   GVM_E2E_UPDATE=1 ...                      rewrite the expected files
source "$(dirname "$0")/lib.sh"

mode=${2:?mode}

# selfTest CASE WORD...: runs the binary on the words and compares.
selfTest() {
  local name=selftest-$1
  shift
  local status=0
  "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  sed -E -e 's/^  raised at src\/[A-Za-z0-9_/]+\.[ch]pp:[0-9]+:[0-9]+ in [^[]+$/  raised at .../' \
    "$work/err" >"$work/err.masked"
  if [ "${GVM_E2E_UPDATE:-}" = 1 ]; then
    cp "$work/out" "$expected/$name.stdout"
    cp "$work/err.masked" "$expected/$name.stderr"
    echo "$status" >"$expected/$name.status"
    return
  fi
  cmp -s "$work/out" "$expected/$name.stdout" ||
    fail "$name: standard output differs: $(diff "$expected/$name.stdout" "$work/out" | head -5 | cat -v)"
  cmp -s "$work/err.masked" "$expected/$name.stderr" ||
    fail "$name: standard error differs: $(diff "$expected/$name.stderr" "$work/err.masked" | head -5 | cat -v)"
  [ "$status" = "$(cat "$expected/$name.status")" ] ||
    fail "$name: exit status $status, expected $(cat "$expected/$name.status")"
}

case $mode in
fast)
  selfTest fast --test
  [ -z "$(ls -A "$HOME")" ] || fail "fast: wrote $(ls -A "$HOME") in HOME"
  ;;
list)
  selfTest list --test list
  [ "$(wc -l <"$work/out")" = 41 ] || fail "list: not 41 lines"
  # It reads and writes nothing on the user's disks, and runs where HOME
  # could hold nothing.
  [ -z "$(ls -A "$HOME")" ] || fail "list: wrote $(ls -A "$HOME") in HOME"
  HOME=/nonexistent "$bin" --test list >/dev/null 2>&1 || fail "list: fails without a HOME to write in"
  ;;
words)
  # Keys and numbers, one run per word, in order.
  selfTest jd-twice -T jd 3
  # A word that names nothing stops the run where it stands.
  selfTest unknown-after -T fi nope
  for words in 42 0 01 FI "all fi" "list 1"; do
    # shellcheck disable=SC2086
    selfTest "refused-${words// /-}" -T $words
  done
  ;;
slow)
  key=${3:?key}
  selfTest "slow-$key" -T "$key"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac

finish
