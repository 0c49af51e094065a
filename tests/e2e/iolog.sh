#!/usr/bin/env bash
# End-to-end: the file-operation log ("IOlog") that the binary always writes
# to the one fixed file /tmp/gvm-logging.log. Run alone: it starts by
# removing that file. tests/e2e/lib.sh has the harness.
#
#   tests/e2e/iolog.sh BINARY                    run the cases
#   GVM_E2E_UPDATE=1 tests/e2e/iolog.sh BINARY   rewrite the expected files
source "$(dirname "$0")/lib.sh"

log=/tmp/gvm-logging.log
# Every checkout on the machine shares that file: one run at a time.
exec 9>"$log.lock"
flock 9
rm -f "$log"
logged=0 # the bytes of the log already compared

# checkLog NAME: the lines the last run added to the log, masked, are
# expected/NAME.log.
checkLog() {
  local size
  size=$(stat -c %s "$log" 2>/dev/null || echo 0)
  tail -c +$((logged + 1)) "$log" 2>/dev/null | mask >"$work/log.masked"
  logged=$size
  if [ "${GVM_E2E_UPDATE:-}" = 1 ]; then
    cp "$work/log.masked" "$expected/$1.log"
  else
    cmp -s "$work/log.masked" "$expected/$1.log" ||
      fail "$1: log differs: $(diff "$expected/$1.log" "$work/log.masked" | head -5)"
  fi
}

# The environment identity is never logged, nor is what runs outside a
# command context, nor a command that stops at its words.
"$bin" -i </dev/null >/dev/null
maskValue env "$(cat "$HOME/.gvm/env-id")"
"$bin" --IOlog >/dev/null
for words in "-q" "-s stats x" "-T nope" "-i x" "--cb dir x" "-m" "-r a b" "-a -p x"; do
  # shellcheck disable=SC2086
  "$bin" --IOlog $words >/dev/null 2>&1
done
[ ! -e "$log" ] || fail "a run without file operations made $log"

tree="$work/tree"
mkdir -p "$tree/sub"
printf 'one' >"$tree/one"
printf 'two' >"$tree/sub/two"
printf '1\n\n' | "$bin" -a "$tree" >/dev/null 2>&1 || fail "set-up scan"
maskId sid "$(cat "$tree/.gvm-id")"
[ ! -e "$log" ] || fail "a run without the option wrote $log"

# Show sessions reads on the plain file system, whatever the option says.
"$bin" --IOlog -s sessions >/dev/null
[ ! -e "$log" ] || fail "show sessions wrote $log"

# The other commands log their named file operations, and print what they
# print without the option.
check iolog-dump --IOlog -d
checkLog iolog-dump
"$bin" -d | mask | cmp -s - "$expected/iolog-dump.stdout" || fail "dump differs with the log"
# A standard stream that is closed at the start takes nothing into the log:
# the lines meant for it are lost, not written into the next file opened.
"$bin" --IOlog -d >&- 2>/dev/null || fail "dump with standard output closed: status $?"
checkLog iolog-dump
"$bin" --IOlog -d 2>&- | mask | cmp -s - "$expected/iolog-dump.stdout" ||
  fail "dump with standard error closed"
checkLog iolog-dump
status=0
"$bin" --IOlog -s stats --db "$work/none.gvm" <&- >&- 2>&- || status=$?
[ "$status" = 1 ] || fail "failure with the standard streams closed: status $status"
checkLog iolog-missing-db
check iolog-coverage --IOlog -s coverage
checkLog iolog-coverage
check iolog-rescan --IOlog -a "$tree"
checkLog iolog-rescan
check iolog-check-backup --IOlog --cb "$work/none"
checkLog iolog-check-backup
check iolog-missing-db --IOlog -s stats --db "$work/none.gvm"
checkLog iolog-missing-db
# Truncate asks once whether its output exists.
check iolog-truncate --IOlog --truncate 1 "$work/truncated.gvm"
checkLog iolog-truncate

# Runs append: the first lines stay.
first=$(head -1 "$log")
"$bin" --IOlog -d >/dev/null
[ "$(head -1 "$log")" = "$first" ] || fail "a second run did not append"
checkLog iolog-dump

rm -f "$log"
finish
