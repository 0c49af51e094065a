#!/usr/bin/env bash
# End-to-end: a backup and a restore killed (SIGKILL) while they copy a
# large file, before the copy is given its name: nothing of the copy stays
# under its name, and once the next run into the same directory is done no
# temporary is left there. Stopped by Ctrl-C at the question of its
# storage, neither makes its directory. tests/e2e/lib.sh has the harness.
#
#   tests/e2e/interrupted.sh BINARY
source "$(dirname "$0")/lib.sh"

"$bin" >/dev/null
tree="$work/tree"
mkdir -p "$tree"
# Sparse: read at once, but a copy writes all of it.
truncate -s 512M "$tree/big"
printf 'small' >"$tree/small"
printf '1\n\n' | "$bin" -a "$tree" >/dev/null 2>&1 || fail "set-up scan"
sid=$(cat "$tree/.gvm-id")

# killWhileCopying DIR INPUT WORD...: runs the binary on the words with INPUT
# on standard input and kills it once it holds a temporary open below DIR
# (an unnamed file shows as "#<inode> (deleted)").
killWhileCopying() {
  local dir=$1 input=$2 i
  shift 2
  printf '%s' "$input" | "$bin" "$@" >/dev/null 2>&1 &
  local pid=$!
  for ((i = 0; i < 2000; i++)); do
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -e "-> $dir/.*#[0-9]* (deleted)" -e "-> $dir/\.gvm-tmp-"; then
      kill -9 "$pid"
      wait "$pid" 2>/dev/null
      return
    fi
    sleep 0.01
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  fail "$*: no copy seen in progress"
}

# noTemporaries CASE DIR: no temporary of any form the tool writes is in DIR.
noTemporaries() {
  [ -z "$(find "$2" \( -name '.gvm-tmp-*' -o -name '*.tmp' \) -print)" ] ||
    fail "$1: temporaries left: $(find "$2" \( -name '.gvm-tmp-*' -o -name '*.tmp' \) -print)"
}

backup="$work/backup"
killWhileCopying "$backup" $'\n' -b "$backup" -S 1000000000
[ -z "$(find "$backup" -name '*_536870912')" ] || fail "killed backup: a copy under its name"
noTemporaries "killed backup" "$backup"
printf '\n' | "$bin" -b "$backup" -S 1000000000 >/dev/null 2>&1
cmp -s "$tree/big" "$(find "$backup" -name '*_536870912')" || fail "backup after the kill: no copy"
noTemporaries "backup after the kill" "$backup"

restored="$work/restored"
killWhileCopying "$restored" $'1\n\n' -r "$sid" "" "$restored"
[ ! -e "$restored/big" ] || fail "killed restore: a copy under its name"
noTemporaries "killed restore" "$restored"
printf '1\n\n' | "$bin" -r "$sid" "" "$restored" >/dev/null 2>&1
cmp -s "$tree/big" "$restored/big" || fail "restore after the kill: no copy"
noTemporaries "restore after the kill" "$restored"

# interruptAtQuestion DIR WORD...: runs the binary with a standard input
# that stays open and sends it SIGINT (Ctrl-C) once it asks the question of
# its storage: DIR, which it was to make, is not there.
interruptAtQuestion() {
  local dir=$1 i status=0
  shift
  mkfifo "$work/answers"
  # A command started with & by a script ignores SIGINT: the terminal's
  # default comes back before the binary starts.
  python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$bin" "$@" <"$work/answers" >"$work/asked" 2>&1 &
  local pid=$!
  exec 3>"$work/answers"
  for ((i = 0; i < 2000; i++)); do
    grep -q -e "No storage for" -e "Add label" "$work/asked" && break
    sleep 0.01
  done
  kill -INT "$pid"
  wait "$pid" || status=$?
  exec 3>&-
  rm "$work/answers"
  [ "$status" = 130 ] || fail "$*: status $status at Ctrl-C: $(head -3 "$work/asked")"
  [ ! -e "$dir" ] || fail "$*: stopped at its question, made $dir"
}
interruptAtQuestion "$work/new/restored" -r "$sid" "" "$work/new/restored"
interruptAtQuestion "$work/new-backup" -b "$work/new-backup"

finish
