#!/usr/bin/env bash
# End-to-end: restores and backups under a low limit of open descriptors
# (prlimit --nofile) do every file, as at the usual limit: the copies
# written ahead take only the descriptors the limit leaves room for. Below
# the 16 the run keeps for itself, they stop before doing anything, with
# one line that names the limit and the least they need.
# tests/e2e/lib.sh has the harness.
#
#   tests/e2e/limits.sh BINARY
source "$(dirname "$0")/lib.sh"

cd "$work"
# 3,000 files in 210 directories.
python3 -c "
import os
for i in range(3000):
    d = 't/%02d/%02d' % (i % 30, i % 7)
    os.makedirs(d, exist_ok=True)
    open('%s/f%05d' % (d, i), 'w').write('x%d' % i)
"
printf '1\nt\n' | "$bin" --scan t >/dev/null 2>&1 || fail "set-up scan"
sid=$(cat t/.gvm-id)

db=$(find "$HOME" -name db.gvm)
for n in 8 12 15; do
  before=$(sha1sum <"$db")
  for run in restore backup; do
    words=(-r "$sid" "" "rr$n")
    [ $run = backup ] && words=(--size 1G -b "bk$n")
    status=0
    printf '1\n\n' | prlimit --nofile=$n "$bin" "${words[@]}" >"out$n" 2>"err$n" || status=$?
    [ "$status" = 1 ] || fail "$run at $n descriptors: exit status $status"
    want="gravenmoor: A $run needs at least 16 open files; the limit is $n (ulimit -n)"
    [ "$(cat "err$n")" = "$want" ] || fail "$run at $n descriptors: $(head -3 "err$n")"
    [ ! -s "out$n" ] || fail "$run at $n descriptors said: $(head -3 "out$n")"
    [ ! -e "rr$n" ] && [ ! -e "bk$n" ] || fail "$run at $n descriptors made its destination"
  done
  [ "$(sha1sum <"$db")" = "$before" ] || fail "runs stopped at $n descriptors wrote the database"
done

# The last lines a run said, the status line's redraws and its copies left out.
said() { tr '\r' '\n' <"$1" | grep -v -e 'Loading ops' -e '^.\[K$' -e Copying | tail -5; }
for n in 16 32 64; do
  status=0
  printf '1\n\n' | prlimit --nofile=$n "$bin" -r "$sid" "" "rr$n" >"out$n" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "restore at $n descriptors: exit status $status: $(said "out$n")"
  diff -r -x .gvm-id t "rr$n" >/dev/null || fail "restore at $n descriptors: not every file restored"

  status=0
  printf '\n' | prlimit --nofile=$n "$bin" --size 1G -b "bk$n" >"out$n" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "backup at $n descriptors: exit status $status: $(said "out$n")"
  # Every content, the source's identity file among them.
  copies=$(find "bk$n" -type f ! -name .gvm-id | wc -l)
  [ "$copies" = 3001 ] || fail "backup at $n descriptors: $copies copies: $(said "out$n")"
done

# The shell's ways in keep the same rule, where copying starts: below the 16
# the command fails with its one line, makes nothing, and the shell goes on
# (the label after it is appended); at 16 each does every file. On a small
# storage with a database of its own, so each run opens quickly.
export HOME="$work/shell-home"
mkdir -p "$HOME"
python3 -c "
import os
for i in range(60):
    d = 's/%d' % (i % 6)
    os.makedirs(d, exist_ok=True)
    open('%s/f%02d' % (d, i), 'w').write('s%d' % i)
"
printf '1\ns\n' | "$bin" --scan s >/dev/null 2>&1 || fail "set-up scan of the shell's storage"
sid=$(cat s/.gvm-id)
# inShell N DEST LINE...: the lines in a shell at N descriptors, then a label.
inShell() {
  local n=$1 dest=$2
  shift 2
  status=0
  printf '%s\n' "$@" "label --storage $sid after-$dest" |
    prlimit --nofile="$n" "$bin" -i >"out-$dest" 2>"err-$dest" || status=$?
  [ "$status" = 0 ] || fail "shell $dest: exit status $status: $(said "err-$dest")"
  "$bin" -s storages | grep -q "\"after-$dest\"" || fail "shell $dest: the shell did not go on"
}
for n in 8 12 15 16; do
  for way in backup-size backup-path restore-track restore-notrack symlink; do
    dest="sh-$way-$n"
    case $way in
    backup-size) inShell $n "$dest" "backup -s 1G $dest" "" ;;
    backup-path) inShell $n "$dest" "cs $sid" "backup / $dest" "" ;;
    restore-track) inShell $n "$dest" "cs $sid" "restore --track / $work/$dest" 1 "" ;;
    restore-notrack) inShell $n "$dest" "cs $sid" "restore --notrack / $work/$dest" ;;
    symlink) inShell $n "$dest" "cs $sid" "symlink / $work/$dest" ;;
    esac
    if [ $n -lt 16 ]; then
      what=restore
      [[ $way = backup-* ]] && what=backup
      # One word for the one refusal, whichever command it is.
      line="Error: A $what needs at least 16 open files; the limit is $n (ulimit -n)"
      [ "$(grep -c 'needs at least' "out-$dest")" = 1 ] && grep -qxF "$line" "out-$dest" ||
        fail "shell $dest: $(grep -m3 -e needs -e Warning -e Error "out-$dest")"
      [ ! -e "$dest" ] || fail "shell $dest: its destination made"
      continue
    fi
    ! grep -q 'needs at least\|Warning\|Error' "out-$dest" ||
      fail "shell $dest: $(grep -m3 -e needs -e Warning -e Error "out-$dest")"
    case $way in
    backup-*)
      copies=$(find "$dest" -type f ! -name .gvm-id | wc -l)
      [ "$copies" -ge 60 ] || fail "shell $dest: $copies copies"
      ;;
    symlink)
      links=$(find "$dest" -type l | wc -l)
      [ "$links" = 60 ] || fail "shell $dest: $links links"
      ;;
    *) diff -r -x .gvm-id s "$work/$dest" >/dev/null || fail "shell $dest: not every file restored" ;;
    esac
  done
done

finish
