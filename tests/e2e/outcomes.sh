#!/usr/bin/env bash
# End-to-end: a run that did not do what it was asked ends with exit status
# 1, after everything it prints and after its session is appended: words
# left over, scan roots that are not there or whose identity file holds no
# id, files that could not be backed up or restored, a backup check that finds damage or no backup directory,
# a storage id that names no storage. tests/e2e/lib.sh has the harness.
#
#   tests/e2e/outcomes.sh BINARY                    run the cases
#   GVM_E2E_UPDATE=1 tests/e2e/outcomes.sh BINARY   rewrite the expected files
source "$(dirname "$0")/lib.sh"

db="$HOME/.gvm/db.gvm"
"$bin" -i </dev/null >/dev/null
maskValue env "$(cat "$HOME/.gvm/env-id")"
sessions() { "$bin" -s sessions | wc -l; }

# Words with no option before them are no command: nothing is scanned.
tree="$work/tree"
mkdir -p "$tree"
printf 'alpha' >"$tree/a"
printf 'beta' >"$tree/b"
check words-without-command scan "$tree"
[ ! -e "$db" ] && [ ! -e "$tree/.gvm-id" ] || fail "words-without-command: something was scanned"

printf '1\n\n' | "$bin" -a "$tree" >/dev/null 2>&1 || fail "set-up scan"
sid=$(cat "$tree/.gvm-id")
maskId sid "$sid"

# A root that is not there is refused before any question: answered, the
# question would make the scratch directory a storage. Other roots are
# scanned, and their session is appended.
input=$'2\n\n' check scan-missing-root -a "$work/nope"
[ ! -e "$work/.gvm-id" ] && [ ! -e "$work/nope" ] || fail "scan-missing-root: a storage was set up"
printf 'gamma' >"$tree/c"
before=$(sessions)
check scan-missing-and-present-roots -a "$work/nope" "$tree/gone" "$tree"
[ "$(sessions)" = $((before + 1)) ] || fail "scan-missing-and-present-roots: no session appended"
check list-after-partial-scan -L "$sid"

# Files whose every copy is gone cannot be backed up, nor restored; what
# could be copied was, and recorded.
rm "$tree/b"
before=$(sessions)
input=$'\n' check backup-incomplete -b "$work/bk"
[ "$(sessions)" = $((before + 1)) ] || fail "backup-incomplete: no session appended"
[ "$(find "$work/bk" -type f ! -name .gvm-id | wc -l)" = 3 ] || fail "backup-incomplete: not 3 copies"
check backup-target-below-a-file -b "$tree/a/bk"

before=$(sessions)
input=$'1\n\n' check restore-incomplete -r "$sid" "" "$work/restored"
[ "$(sessions)" = $((before + 1)) ] || fail "restore-incomplete: no session appended"
cmp -s "$work/restored/a" "$tree/a" && [ ! -e "$work/restored/b" ] ||
  fail "restore-incomplete: not what could be restored"

# Only a storage's whole id names it; anything else stops before the
# destination is made or a session begun.
cp "$db" "$work/db.copy"
check restore-unknown-storage -r nothing "" "$work/elsewhere"
check restore-id-prefix -r "${sid:0:8}" "" "$work/elsewhere"
[ ! -e "$work/elsewhere" ] || fail "restore of an unknown storage made its destination"
unchanged "unknown storage" "$db" "$work/db.copy"
# So does a path that names nothing on the storage (a typo).
check restore-nothing-known -r "$sid" nosuch "$work/elsewhere"
[ ! -e "$work/elsewhere" ] || fail "restore of a path that names nothing made its destination"
unchanged "path that names nothing" "$db" "$work/db.copy"

# A restore or backup stopped at the question of its storage (standard
# input closed) leaves no directory behind (answered, it makes it: below).
status=0
"$bin" -r "$sid" "" "$work/unasked/out" </dev/null >/dev/null 2>&1 || status=$?
[ "$status" != 0 ] && [ ! -e "$work/unasked" ] || fail "restore stopped at its question: status $status, made its directory"
status=0
"$bin" -b "$work/unasked-bk" </dev/null >/dev/null 2>&1 || status=$?
[ "$status" != 0 ] && [ ! -e "$work/unasked-bk" ] || fail "backup stopped at its question: status $status, made its directory"

# One that makes its destination and then places nothing there (every copy
# out of reach) takes away what it made, its storage too: the directory's
# levels, its identity file, the directories of copies, its records.
for d in tree bk restored; do mv "$work/$d/.gvm-id" "$work/$d.gvm-id"; done
storages=$("$bin" --show storages | wc -l)
status=0
printf '1\n\n' | "$bin" -r "$sid" "" "$work/placed-none/a/b" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] && [ ! -e "$work/placed-none" ] || fail "restore that placed nothing: status $status, left $(find "$work/placed-none" 2>/dev/null)"
status=0
printf '\n' | "$bin" -b "$work/placed-none-bk/a" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] && [ ! -e "$work/placed-none-bk" ] || fail "backup that placed nothing: status $status, left $(find "$work/placed-none-bk" 2>/dev/null)"
[ "$("$bin" --show storages | wc -l)" = "$storages" ] || fail "a run that placed nothing recorded its storage"
for d in tree bk restored; do mv "$work/$d.gvm-id" "$work/$d/.gvm-id"; done


# Whatever the reason a run places nothing, it leaves nothing it made and
# records no new storage, and a run asked to copy says why it did nothing
# and exits 1: (a budget below the smallest copy | nothing known | every
# source unreachable | a full disk at the first copy | the file-size limit
# at the first copy | at the set-up) x (a new directory | three new levels
# | an empty directory that was there) x (the command line's backup | the
# shell's backup -s | a tracked restore), read by what is left on the disk,
# by --show storages and by the exit status (the shell's commands have
# none). On a database of their own. Nothing known: no database for a
# backup (the shell's is empty), a path that names nothing for a restore.
nh="$work/nothing"
mkdir -p "$nh/home" "$nh/empty-home" "$nh/tree"
# The source storage's id is longer than the one a backup sets up, so that
# a file-size limit between the two lets the set-up through and stops
# every copy (the identity file is a content like any other).
printf 'placing-nothing-%s' "$(head -c 80 /dev/zero | tr '\0' x)" >"$nh/tree/.gvm-id"
nsid=$(cat "$nh/tree/.gvm-id")
for i in 1 2 3; do head -c 10000 /dev/zero | tr '\0' "$i" >"$nh/tree/f$i"; done
HOME="$nh/home" "$bin" -a "$nh/tree" <<<$'\n' >/dev/null 2>&1 || fail "placing nothing: set-up scan"
HOME="$nh/empty-home" "$bin" -i </dev/null >/dev/null 2>&1
placesNothing() { # REASON WAY SHAPE BASE
  local reason=$1 way=$2 shape=$3 base=$4 home="$nh/home" size=1000000 path="" limit=()
  local row="placing nothing: $reason, $way, $shape"
  case $reason in
  budget) size=1 ;;
  known) [ "$way" = restore ] && path=nosuch || home="$nh/empty-home" ;;
  fsize) limit=(underLimit 64) ;;
  fsize0) limit=(underLimit 0) ;;
  esac
  local top="$base/$way-$reason-$shape" dest
  case $shape in
  new) dest=$top ;;
  levels) dest=$top/a/b ;;
  have) mkdir "$top" && dest=$top ;;
  esac
  local before status=0
  before=$(HOME="$home" "$bin" --show storages 2>/dev/null)
  case $way in
  backup)
    HOME="$home" "${limit[@]}" "$bin" --backup "$dest" --size "$size" <<<$'\n' >"$nh/out" 2>"$nh/err" ||
      status=$?
    ;;
  shell)
    printf 'backup -s %s %s\n\n' "$size" "$dest" |
      HOME="$home" "${limit[@]}" "$bin" -i >"$nh/out" 2>"$nh/err" || status=$?
    ;;
  restore)
    HOME="$home" "${limit[@]}" "$bin" -r "$nsid" "$path" "$dest" <<<$'1\n\n' >"$nh/out" 2>"$nh/err" ||
      status=$?
    ;;
  esac
  if [ "$status" = $((128 + 25)) ] && [ ! -s "$nh/out" ] && [ ! -s "$nh/err" ]; then
    # Stopped by SIGXFSZ before it ran: ThreadSanitizer's runtime writes a
    # file of its own before main, which the limit at 0 refuses.
    echo "SKIP: $row (the binary does not start under the limit)" >&2
    return
  fi
  if [ "$shape" = have ]; then
    [ -d "$top" ] && [ -z "$(ls -A "$top")" ] || fail "$row: left $(find "$top" | head -5)"
  else
    [ ! -e "$top" ] || fail "$row: left $(find "$top" | head -5)"
  fi
  [ "$(HOME="$home" "$bin" --show storages 2>/dev/null)" = "$before" ] ||
    fail "$row: a storage was recorded"
  if [ "$way" = shell ]; then
    grep -aq '^Warning: ' "$nh/out" || fail "$row: the shell said $(tail -3 "$nh/out")"
  else
    [ "$status" = 1 ] || fail "$row: exit status $status: $(tail -2 "$nh/out" "$nh/err")"
  fi
}
for way in backup shell restore; do
  for shape in new levels have; do
    for reason in budget known unreachable fsize fsize0; do
      [ "$way" = restore ] && [ "$reason" = budget ] && continue
      [ "$reason" = unreachable ] && mv "$nh/tree/.gvm-id" "$nh/tree.gvm-id"
      placesNothing "$reason" "$way" "$shape" "$nh"
      [ "$reason" = unreachable ] && mv "$nh/tree.gvm-id" "$nh/tree/.gvm-id"
    done
  done
done
# A file system left with room for an identity file and no copy.
mkdir -p "$nh/full"
if mount -t tmpfs -o size=64k tmpfs "$nh/full" 2>/dev/null; then
  trap 'umount "$nh/full" 2>/dev/null; rm -rf "$work"' EXIT
  i=0
  while [ $i -lt 100 ] && head -c 4096 /dev/zero >"$nh/full/fill$i" 2>/dev/null; do i=$((i + 1)); done
  rm -f "$nh/full/fill$i" "$nh/full/fill$((i - 1))"
  for way in backup shell restore; do
    for shape in new levels have; do placesNothing full "$way" "$shape" "$nh/full"; done
  done
  umount "$nh/full"
  trap 'rm -rf "$work"' EXIT
else
  echo "SKIP: placing nothing on a full disk (no tmpfs could be mounted)" >&2
fi

# A merge, slice or truncate that fails leaves no output to refuse its retry.
printf 'not a database' >"$work/notadb"
for words in "--merge $work/notadb $db" "--db $work/notadb --slice x"; do
  status=0
  # shellcheck disable=SC2086
  "$bin" $words "$work/out.gvm" >/dev/null 2>&1 || status=$?
  [ "$status" != 0 ] && [ ! -e "$work/out.gvm" ] || fail "$words: status $status, left its output"
done
"$bin" --merge "$db" "$work/out.gvm" >/dev/null 2>&1 && [ -s "$work/out.gvm" ] || fail "merge after a failed one"
rm "$work/out.gvm"
# Killed once its sessions are written and flushed, before they are named:
# no output, and the retry into the same output takes what was left away.
if command -v gcc >/dev/null; then
  printf '#include <signal.h>\n#include <unistd.h>\nint fsync(int fd) { (void)fd; kill(getpid(), SIGKILL); return 0; }\nint fdatasync(int fd) { return fsync(fd); }\n' >"$work/fsynckill.c"
  gcc -shared -fPIC -o "$work/fsynckill.so" "$work/fsynckill.c" || fail "the fsync shim"
  oldest=$("$bin" -s sessions | sed -n 1p | cut -d' ' -f2)
  for words in "--merge $db" "--slice ${oldest:0:8}" "--truncate 1"; do
    status=0
    # shellcheck disable=SC2086
    env LD_PRELOAD="$work/fsynckill.so" \
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0" \
      "$bin" $words "$work/killed.gvm" >/dev/null 2>&1 || status=$?
    left=$(find "$work" -maxdepth 1 -name 'killed.gvm*' | wc -l)
    [ "$status" = 137 ] && [ ! -e "$work/killed.gvm" ] && [ "$left" = 1 ] ||
      fail "$words killed: status $status, output there: $([ -e "$work/killed.gvm" ] && echo yes), $left left"
    # shellcheck disable=SC2086
    "$bin" $words "$work/killed.gvm" >/dev/null 2>&1 || fail "$words after a killed one: status $?"
    [ "$(find "$work" -maxdepth 1 -name 'killed.gvm*')" = "$work/killed.gvm" ] ||
      fail "$words after a killed one left $(find "$work" -maxdepth 1 -name 'killed.gvm*')"
    rm -f "$work/killed.gvm"
  done
else
  echo "SKIP: killed merge, slice and truncate (no gcc for the shim)" >&2
fi

# The check of a backup: sound, damaged, not there, not a directory. A
# temporary that a stopped copy left at the top is no copy to check.
tmp="$work/bk/.gvm-tmp-0123456789abcdef0123456789abcdef"
printf 'half a copy' >"$tmp"
check check-backup-sound --cb "$work/bk"
copy=$(find "$work/bk" -name "$(printf alpha | sha1sum | cut -c1-40)_5")
printf 'ALPHA' >"$copy"
check check-backup-damaged-content -R --cb "$work/bk"
check check-backup-missing-directory --cb "$work/none"
check check-backup-not-a-directory --cb "$tree/a"
# Nor is a directory with no identity file at its root (the one above a
# backup, a tree of other files); a backup with no copies yet is one.
check check-backup-above-the-backup --cb "$work"
mkdir -p "$work/photos"
printf 'jpeg' >"$work/photos/p.jpg"
check check-backup-not-a-backup --cb "$work/photos"
mkdir -p "$work/bk-none"
printf '1\n\n' | "$bin" -a "$work/bk-none" >/dev/null 2>&1 || fail "set-up of a storage with no copies"
check check-backup-no-copies-yet --cb "$work/bk-none"

# A backup directory holds nothing of ours but its identity file: scanned
# as a storage, nothing but copies is found there to back up again.
printf '\n\n' | "$bin" -a "$work/bk" >/dev/null 2>&1 || fail "scan of the backup"
! "$bin" -L "$(cat "$work/bk/.gvm-id")" | grep -q gvm-tmp || fail "a temporary was recorded"
rm "$tmp"
printf '\n' | "$bin" -b "$work/bk3" >/dev/null 2>&1
stray=$(find "$work/bk" "$work/bk3" -type f ! -name .gvm-id |
  grep -Ev '/[0-9a-f]{2}/[0-9a-f]{2}/[0-9a-f]{40}_[0-9]+$')
[ -z "$stray" ] || fail "backup directories hold files of ours: $stray"

printf '\n' | "$bin" -b "$work/asked-bk" >/dev/null 2>&1
[ -f "$work/asked-bk/.gvm-id" ] || fail "backup answered at its question: no storage made"

# A database of its own from here on.
export HOME="$work/home2"
mkdir -p "$HOME"

# A file edited in place: the old content is seen at its path no more, so
# coverage counts what is on the disks and every backup after the edit
# ends whole.
edit="$work/edit"
mkdir -p "$edit"
printf 'one\n' >"$edit/note.txt"
printf '1\n\n' | "$bin" --scan "$edit" >/dev/null 2>&1 || fail "edit: set-up scan"
maskValue env2 "$(cat "$HOME/.gvm/env-id")"
maskId esid "$(cat "$edit/.gvm-id")"
printf 'two, longer\n' >"$edit/note.txt"
check scan-after-edit --scan "$edit"
check coverage-after-edit -s coverage
input=$'\n' check backup-after-edit --backup "$work/bk2"
check backup-after-edit-again --backup "$work/bk2"
# A content of one copy, edited in place to the same size: the copy's
# digest says so, and the failure says how the new content is recorded;
# after that it is backed up.
printf 'three\n' >"$edit/new.txt"
"$bin" --scan "$edit" >/dev/null 2>&1 || fail "scan of the new file"
printf 'THREE\n' >"$edit/new.txt"
input=$'\n' check backup-after-same-size-edit --backup "$work/bk4"
"$bin" -R --scan "$edit" >/dev/null 2>&1 || fail "rescan after the same-size edit"
check backup-after-same-size-edit-rescanned --backup "$work/bk4"

# A file replaced by what is no regular file to read (a link to nothing, a
# FIFO, a link that loops): one warning, the scan is whole, the old content
# is seen there no more, and the backups after it end whole.
printf 'a pipe to be\n' >"$edit/pipe"
printf 'a loop to be\n' >"$edit/loop"
"$bin" --scan "$edit" </dev/null >/dev/null 2>&1 || fail "replaced: set-up scan"
rm "$edit/note.txt" "$edit/pipe" "$edit/loop"
ln -s /nonexistent "$edit/note.txt"
mkfifo "$edit/pipe"
ln -s loop "$edit/loop"
check scan-after-replaced-by-no-file --scan "$edit"
check coverage-after-replaced-by-no-file -s coverage
check backup-after-replaced-by-no-file --backup "$work/bk2"

# What stands now where a file or a directory was known, as a row of the
# table below: the next scan is whole, with one warning for what is no file
# to read, coverage counts only what is there, and the backup after it
# ends whole; read ahead on one processor and on all. (Unreadable
# directories are the unit tests': root reads them.)
putAt() { # THING PATH
  case $1 in
  nothing) ;;
  file) printf 'new\n' >"$2" ;;
  directory) mkdir "$2" && printf 'z\n' >"$2/z" ;;
  fifo) mkfifo "$2" ;;
  socket) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$2" ;;
  device) mknod "$2" c 1 3 2>/dev/null || ln -s /dev/null "$2" ;;
  dangling) ln -s nowhere "$2" ;;
  loop) ln -s "$(basename "$2")" "$2" ;;
  esac
}
#      thing     warnings  contents with a copy after (.gvm-id, keep, what is new)
rows=('nothing   0 2' 'file      0 3' 'directory 0 3' 'fifo      1 2' 'socket    1 2'
  'device    1 2' 'dangling  1 2' 'loop      1 2')
first=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
for cpus in one all; do
  run=("$bin")
  [ "$cpus" = one ] && run=(taskset -c "$first" "$bin")
  for known in file directory; do
    for row in "${rows[@]}"; do
      read -r thing warnings counted <<<"$row"
      at="known $known, now $thing, $cpus processor(s)"
      t="$work/at-$cpus-$known-$thing"
      mkdir -p "$t/home" "$t/tree"
      printf 'keep\n' >"$t/tree/keep"
      if [ "$known" = file ]; then
        printf 'p\n' >"$t/tree/p"
      else
        mkdir "$t/tree/p" && printf 'y\n' >"$t/tree/p/y"
      fi
      HOME="$t/home" "${run[@]}" --scan "$t/tree" <<<$'1\n\n' >/dev/null 2>&1 ||
        fail "$at: set-up scan"
      rm -r "$t/tree/p"
      putAt "$thing" "$t/tree/p"
      status=0
      out=$(HOME="$t/home" "${run[@]}" --scan "$t/tree" 2>/dev/null) || status=$?
      [ "$status" = 0 ] && [ "$(grep -c '^Warning: ' <<<"$out")" = "$warnings" ] ||
        fail "$at: scan status $status, said: $out"
      sum=$(HOME="$t/home" "$bin" -s coverage 2>/dev/null | tr -d '()' |
        awk -F, '$1 > 0 { n += $2 } END { print n + 0 }')
      [ "$sum" = "$counted" ] || fail "$at: coverage counts $sum contents with a copy, not $counted"
      status=0
      out=$(HOME="$t/home" "${run[@]}" --backup "$t/bk" <<<$'\n' 2>/dev/null) || status=$?
      [ "$status" = 0 ] || fail "$at: backup status $status: $(tail -1 <<<"$out")"
    done
  done
done

# An identity file that holds no id is refused, before any question and
# with nothing set up: two lines, nothing, too long.
bad="$work/bad"
mkdir -p "$bad"
printf 'x' >"$bad/f"
n=0
for id in $'A\nB' '' "$(head -c 5000 /dev/zero | tr '\0' x)"; do
  n=$((n + 1))
  printf '%s' "$id" >"$bad/.gvm-id"
  input=$'1\n\n' check scan-identity-without-id-$n --scan "$bad"
  [ "$(cat "$bad/.gvm-id")" = "$id" ] && [ ! -e "$work/.gvm-id" ] ||
    fail "scan-identity-without-id-$n: an identity file was written"
done

# A storage identity file that cannot be written whole is not written at
# all: a set-up whose write fails (the file-size limit at 0, then a full
# disk where a small file system can be mounted) leaves no ".gvm-id", and
# the next run sets the storage up as it would have. A scan root and a
# backup destination alike.
setUpFails() { # NAME RUN...: RUN fails, and the next run without the fault sets the storage up
  local name=$1 dir=$2
  shift 2
  "$@" && fail "$name: the run did not fail"
  [ ! -e "$dir/.gvm-id" ] || fail "$name: an identity file was left ($(wc -c <"$dir/.gvm-id") bytes)"
}
setUpDone() { # NAME DIR
  [[ $(cat "$1/.gvm-id" 2>/dev/null) =~ ^[0-9a-f]{32}$ ]] || fail "$2: no storage set up after the fault"
}
fresh="$work/fresh"
mkdir -p "$fresh"
printf 'delta' >"$fresh/d"
setUpFails identity-write-fails-scan "$fresh" underLimit 0 "$bin" -a "$fresh" <<<$'1\n\n' >/dev/null 2>&1
printf '1\n\n' | "$bin" -a "$fresh" >/dev/null 2>&1
setUpDone "$fresh" identity-write-fails-scan
setUpFails identity-write-fails-backup "$work/bk-limit" \
  underLimit 0 "$bin" -b "$work/bk-limit" <<<$'\n' >/dev/null 2>&1
# The directory the failed set-up made for it is gone again.
[ ! -e "$work/bk-limit" ] || fail "identity-write-fails-backup: the new directory was left"
printf '\n' | "$bin" -b "$work/bk-limit" >/dev/null 2>&1
setUpDone "$work/bk-limit" identity-write-fails-backup

full="$work/full"
mkdir -p "$full"
if mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
  trap 'umount "$full" 2>/dev/null; rm -rf "$work"' EXIT
  mkdir -p "$full/tree"
  printf 'epsilon' >"$full/tree/e"
  dd if=/dev/zero of="$full/fill" bs=4096 2>/dev/null
  setUpFails identity-disk-full "$full/tree" "$bin" -a "$full/tree" <<<$'1\n\n' >/dev/null 2>&1
  rm "$full/fill"
  printf '1\n\n' | "$bin" -a "$full/tree" >/dev/null 2>&1
  setUpDone "$full/tree" identity-disk-full
  umount "$full"
else
  echo "SKIP: identity-disk-full (no tmpfs could be mounted)" >&2
fi

# A file system with neither unnamed files nor the no-replace rename (NFS,
# CIFS, many FUSE ones; a shim refuses O_TMPFILE and RENAME_NOREPLACE):
# nothing at a name is ever replaced, even when another run names its own
# file there between this run's look and its naming (the shim does that for
# the name in GVM_RIVAL): the storage set-up and a restore's copy fail, the
# other's file stays, and no temporary is left.
if command -v gcc >/dev/null; then
  cat >"$work/noreplace.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void rival(int dir, const char *name) {
  const char *want = getenv("GVM_RIVAL");
  const char *base = strrchr(name, '/');
  if (!want || strcmp(base ? base + 1 : name, want) != 0)
    return;
  int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    (void)!write(fd, "the other run's", 15);
    close(fd);
  }
}
#define OPEN(name)                                                               \
  int name(int dir, const char *path, int flags, ...) {                          \
    va_list ap;                                                                  \
    va_start(ap, flags);                                                         \
    mode_t mode = va_arg(ap, mode_t);                                            \
    va_end(ap);                                                                  \
    if ((flags & O_TMPFILE) == O_TMPFILE) {                                      \
      errno = EOPNOTSUPP;                                                        \
      return -1;                                                                 \
    }                                                                            \
    static int (*real)(int, const char *, int, ...);                             \
    if (!real)                                                                   \
      real = dlsym(RTLD_NEXT, #name);                                            \
    return real(dir, path, flags, mode);                                         \
  }
OPEN(openat)
OPEN(openat64)
int renameat2(int from, const char *old, int to, const char *new, unsigned flags) {
  if (flags & RENAME_NOREPLACE) {
    errno = EINVAL;
    return -1;
  }
  static int (*real)(int, const char *, int, const char *, unsigned);
  if (!real)
    real = dlsym(RTLD_NEXT, "renameat2");
  rival(to, new);
  return real(from, old, to, new, flags);
}
int renameat(int from, const char *old, int to, const char *new) {
  static int (*real)(int, const char *, int, const char *);
  if (!real)
    real = dlsym(RTLD_NEXT, "renameat");
  rival(to, new);
  return real(from, old, to, new);
}
int linkat(int from, const char *old, int to, const char *new, int flags) {
  static int (*real)(int, const char *, int, const char *, int);
  if (!real)
    real = dlsym(RTLD_NEXT, "linkat");
  rival(to, new);
  return real(from, old, to, new, flags);
}
EOF
  gcc -shared -fPIC -o "$work/noreplace.so" "$work/noreplace.c" -ldl || fail "the no-replace shim"
  shimmed() {
    env LD_PRELOAD="$work/noreplace.so" \
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$@"
  }
  nr="$work/noreplace"
  mkdir -p "$nr/src" "$nr/rival"
  for i in 1 2 3 4 5 6; do echo "n$i" >"$nr/src/n$i"; done
  # No rival: the naming works, by a link.
  printf '1\n\n' | shimmed "$bin" -a "$nr/src" >/dev/null 2>&1 || fail "no-replace: set-up scan"
  [[ $(cat "$nr/src/.gvm-id" 2>/dev/null) =~ ^[0-9a-f]{32}$ ]] || fail "no-replace: no storage set up"
  nrsid=$(cat "$nr/src/.gvm-id")
  # A rival at ".gvm-id": this run fails, the rival's id stays.
  printf '1\n\n' | GVM_RIVAL=.gvm-id shimmed "$bin" -a "$nr/rival" >"$work/err" 2>&1 &&
    fail "no-replace: a set-up beaten to its name did not fail"
  grep -aq "Storage identity file already exists: $nr/rival/.gvm-id" "$work/err" ||
    fail "no-replace: set-up: $(tr '\r' '\n' <"$work/err" | tail -2)"
  [ "$(cat "$nr/rival/.gvm-id")" = "the other run's" ] || fail "no-replace: the rival's id was replaced"
  # A restore's copies: the one beaten to its name is not restored, the
  # rival's file stays, the others are.
  printf '1\n\n' | GVM_RIVAL=n3 shimmed "$bin" -r "$nrsid" "" "$nr/rs" >"$work/err" 2>&1 &&
    fail "no-replace: a restore beaten to a name exited 0"
  grep -aq "Warning: not restored: $nr/rs/n3" "$work/err" ||
    fail "no-replace: restore: $(tr '\r' '\n' <"$work/err" | grep -a Warning | head -3)"
  [ "$(cat "$nr/rs/n3")" = "the other run's" ] || fail "no-replace: the rival's n3 was replaced"
  for i in 1 2 4 5 6; do [ "$(cat "$nr/rs/n$i" 2>/dev/null)" = "n$i" ] || fail "no-replace: rs/n$i"; done
  [ -z "$(find "$nr" -name '.gvm-tmp-*')" ] || fail "no-replace: temporaries left: $(find "$nr" -name '.gvm-tmp-*')"
else
  echo "SKIP: no-replace naming (no gcc for its shim)" >&2
fi

# Merge, slice and truncate at the rims of their output: each writes it
# beside its name and names it whole, never over what came to be at that
# name after its look (a link to nothing, which the look does not see, or a
# rival's file: refused as a file there first, its own file taken away), and
# of what lies in the output's directory in its temporaries' form removes
# only a killed run's regular files, where it can read and lock the
# directory; one it may write but not read (as nobody) keeps them all and
# takes the output.
hex=0123456789abcdef0123456789abcdef
rims="$work/rims"
mkdir -p "$rims"
cp "$db" "$rims/db.gvm"
mapfile -t ids < <("$bin" --db "$rims/db.gvm" -s sessions | cut -d' ' -f2)
rimWords() { # WHAT: the words of that run, from the rims' database
  case $1 in
  merge) words=(--merge "$rims/db.gvm") ;;
  slice) words=(--db "$rims/db.gvm" --slice "${ids[@]}") ;;
  truncate) words=(--db "$rims/db.gvm" --truncate 2) ;;
  esac
}
leftovers() { # DIR NAME: a killed run's file, a link and a directory of the form
  printf 'a killed run' >"$1/$2.tmp-$hex"
  ln -s "$rims/db.gvm" "$1/$2.tmp-${hex//0/a}"
  mkdir -p "$1/$2.tmp-${hex//0/b}"
}
for what in merge slice truncate; do
  rimWords "$what"
  out="$rims/$what.gvm"
  leftovers "$rims" "$what.gvm"
  "$bin" "${words[@]}" "$out" >/dev/null 2>&1 || fail "$what rims: status $?"
  [ -s "$out" ] && [ ! -e "$out.tmp-$hex" ] && [ -L "$out.tmp-${hex//0/a}" ] &&
    [ -d "$out.tmp-${hex//0/b}" ] && [ "$(find "$rims" -name "$what.gvm.tmp-*" | wc -l)" = 2 ] ||
    fail "$what rims: left $(find "$rims" -name "$what.gvm*")"
  cmp -s "$rims/db.gvm" "$db" || fail "$what rims: the link's target changed"
  # A link to nothing at the output's name.
  ln -s "$rims/nowhere" "$rims/$what-dangling.gvm"
  status=0
  "$bin" "${words[@]}" "$rims/$what-dangling.gvm" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 1 ] && grep -q "Not proceeding: file $rims/$what-dangling.gvm already exists" "$work/err" &&
    [ "$(readlink "$rims/$what-dangling.gvm")" = "$rims/nowhere" ] && [ ! -e "$rims/nowhere" ] &&
    [ -z "$(find "$rims" -name "$what-dangling.gvm.tmp-*")" ] ||
    fail "$what over a link to nothing: status $status, $(cat "$work/err"), left $(find "$rims" -name "$what-dangling*")"
done
# As nobody, into a directory it may write but not read.
if command -v setpriv >/dev/null && [ "$(id -u)" = 0 ]; then
  chmod 0711 "$work"
  chmod 0755 "$rims"
  chmod 0644 "$rims/db.gvm"
  mkdir -p "$rims/wo"
  for what in merge slice truncate; do leftovers "$rims/wo" "$what.gvm"; done
  chown -hR 65534:65534 "$rims/wo"
  chmod 0333 "$rims/wo"
  for what in merge slice truncate; do
    rimWords "$what"
    setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$rims/wo" \
      "$bin" "${words[@]}" "$rims/wo/$what.gvm" >"$work/out" 2>"$work/err" ||
      fail "$what into a write-only directory: status $?, $(cat "$work/err")"
  done
  chmod 0755 "$rims/wo"
  for what in merge slice truncate; do
    cmp -s "$rims/wo/$what.gvm" "$rims/$what.gvm" && [ -f "$rims/wo/$what.gvm.tmp-$hex" ] &&
      [ "$(find "$rims/wo" -name "$what.gvm.tmp-*" | wc -l)" = 3 ] ||
      fail "$what into a write-only directory left $(find "$rims/wo" -name "$what.gvm*")"
  done
  chmod 0700 "$work"
else
  echo "SKIP: merge, slice and truncate as nobody (not root, or no setpriv)" >&2
fi
# Without the no-replace rename (a shim: EINVAL), with hard links and
# without (EPERM), a rival's file put at the output's name as it is named
# (GVM_RIVAL) stays, and the run is refused; with no rival the output is
# named whole. No temporary is left either way.
if command -v gcc >/dev/null; then
  cat >"$work/rims-noreplace.c" <<'SHIM'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int renameat2(int from, const char *old, int to, const char *new, unsigned flags) {
  const char *want = getenv("GVM_RIVAL");
  if (want && strcmp(new, want) == 0) {
    int fd = openat(to, new, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      (void)!write(fd, "the other run's", 15);
      close(fd);
    }
  }
  if (flags & RENAME_NOREPLACE) {
    errno = EINVAL;
    return -1;
  }
  static int (*real)(int, const char *, int, const char *, unsigned);
  if (!real)
    real = dlsym(RTLD_NEXT, "renameat2");
  return real(from, old, to, new, flags);
}
int linkat(int from, const char *old, int to, const char *new, int flags) {
  if (getenv("GVM_NO_LINKS")) {
    errno = EPERM;
    return -1;
  }
  static int (*real)(int, const char *, int, const char *, int);
  if (!real)
    real = dlsym(RTLD_NEXT, "linkat");
  return real(from, old, to, new, flags);
}
SHIM
  gcc -shared -fPIC -o "$work/rims-noreplace.so" "$work/rims-noreplace.c" -ldl ||
    fail "the no-replace shim of the rims"
  for links in yes no; do
    for what in merge slice truncate; do
      rimWords "$what"
      for rival in no yes; do
        out="$rims/nr-$links-$rival-$what.gvm"
        shim=(LD_PRELOAD="$work/rims-noreplace.so"
          ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
        [ "$rival" = yes ] && shim+=(GVM_RIVAL="$out")
        [ "$links" = no ] && shim+=(GVM_NO_LINKS=1)
        status=0
        env "${shim[@]}" "$bin" "${words[@]}" "$out" >"$work/out" 2>"$work/err" || status=$?
        if [ "$rival" = yes ]; then
          [ "$status" = 1 ] && grep -q "Not proceeding: file $out already exists" "$work/err" &&
            [ "$(cat "$out")" = "the other run's" ] ||
            fail "$what without no-replace (links $links), a rival: status $status, $(cat "$work/err")"
        else
          [ "$status" = 0 ] && cmp -s "$out" "$rims/$what.gvm" ||
            fail "$what without no-replace (links $links): status $status, $(cat "$work/err")"
        fi
        [ -z "$(find "$rims" -name "nr-*.tmp-*")" ] ||
          fail "$what without no-replace left $(find "$rims" -name "nr-*.tmp-*")"
      done
    done
  done
else
  echo "SKIP: merge, slice and truncate without the no-replace rename (no gcc for its shim)" >&2
fi

finish
