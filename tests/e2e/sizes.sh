#!/usr/bin/env bash
# End-to-end: what a file holds against what the system says of it. An
# identity's size is the count of the bytes its digest covers, whatever the
# system says of the file's size: a regular file, a procfs file through a
# link (it says 0), a sysfs file through a link (it says 4096), a file that
# grows while it is read and one that shrinks while it is read (a shim
# changes the file at its first read), and one that answers only a read from
# its start (/proc/sys integers through links, which say 0 and give end of
# file to any later read; and a larger file the shim makes so). Each is read
# by the identity recorded, the next backup and the copy's name,
# -R --check-backup, a scan of the backup and a restore. A file that grows or
# shrinks while the backup copies it fails by its length and places nothing,
# and a copy that grows, shrinks or is cut short while the check reads it is
# told by its length.
# tests/e2e/lib.sh has the harness.
#
#   tests/e2e/sizes.sh BINARY
source "$(dirname "$0")/lib.sh"

cd "$work"
if ! command -v gcc >/dev/null; then
  echo "SKIP: sizes (no gcc for the shim)" >&2
  finish
  exit 0
fi
# At its first read of the file named GVM_GROW, the file gets more bytes;
# at the first of GVM_SHRINK, it is cut to two; before anything is read. A
# file named GVM_ONCE gives end of file to every read but from its start.
cat >"$work/change.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int done[2];
static int named(int fd, const char *env, char *path) {
  const char *want = getenv(env);
  if (!want)
    return 0;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, PATH_MAX - 1);
  if (n < 0)
    return 0;
  path[n] = 0;
  const char *base = strrchr(path, '/');
  return strcmp(base ? base + 1 : path, want) == 0;
}
ssize_t read(int fd, void *buf, size_t count) {
  static ssize_t (*real)(int, void *, size_t);
  if (!real)
    real = dlsym(RTLD_NEXT, "read");
  char path[PATH_MAX];
  if (named(fd, "GVM_GROW", path) && !__atomic_exchange_n(&done[0], 1, __ATOMIC_SEQ_CST)) {
    int w = open(path, O_WRONLY | O_APPEND);
    if (w >= 0) {
      (void)!write(w, " and more bytes that came while it was read\n", 44);
      close(w);
    }
  }
  if (named(fd, "GVM_SHRINK", path) && !__atomic_exchange_n(&done[1], 1, __ATOMIC_SEQ_CST))
    (void)!truncate(path, 2);
  if (named(fd, "GVM_ONCE", path) && lseek(fd, 0, SEEK_CUR) > 0)
    return 0;
  return real(fd, buf, count);
}
EOF
gcc -shared -fPIC -o "$work/change.so" "$work/change.c" -ldl || fail "the shim"
shimmed() {
  env LD_PRELOAD="$work/change.so" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$@"
}

# A sysfs file that says 4096 and holds a few bytes.
sysfile=
for f in /sys/devices/system/cpu/online /sys/kernel/mm/transparent_hugepage/enabled \
  /sys/kernel/profiling; do
  if [ -r "$f" ] && [ "$(stat -Lc %s "$f")" = 4096 ] && [ -s "$f" ]; then
    sysfile=$f
    break
  fi
done

mkdir e
echo "a regular file" >e/regular
ln -s /proc/version e/procfs
[ -n "$sysfile" ] && ln -s "$sysfile" e/sysfs
echo "grows while it is read" >e/grows
echo "shrinks while it is read" >e/shrinks
# Files that answer only a read from their start: /proc/sys integers (they
# say 0), and a file larger than a small first read that the shim makes so.
yes "answers only a read from its start" | head -c 100000 >e/once
rows=(regular procfs grows shrinks once)
[ -n "$sysfile" ] && rows+=(sysfs) || echo "SKIP: the sysfs row (no sysfs file of 4096)" >&2
for f in /proc/sys/kernel/pid_max /proc/sys/vm/swappiness; do
  if [ -r "$f" ] && [ "$(stat -Lc %s "$f")" = 0 ] && [ -n "$(cat "$f")" ]; then
    ln -s "$f" "e/sys-${f##*/}"
    rows+=("sys-${f##*/}")
  else
    echo "SKIP: the row of $f (not readable here)" >&2
  fi
done
# Every run below reads e/once as a file that answers only a read from its
# start.
once() { GVM_ONCE=once shimmed "$@"; }

# The identity of a file as it holds now: FileId(<count>, "<digest>"); the
# bytes compared through pipes (cmp and wc trust the size the system says).
identity() { echo "FileId($(cat "$1" | wc -c), \"$(cat "$1" | sha1sum | cut -c1-40)\")"; }
same() { [ "$(cat "$1" | sha1sum)" = "$(cat "$2" | sha1sum)" ]; }

printf '1\n\n' | GVM_GROW=grows GVM_SHRINK=shrinks once "$bin" --scan e >out 2>err ||
  fail "scan: exit status $? $(head -3 err)"
[ "$(wc -c <e/grows)" -gt 23 ] || fail "the shim did not grow the file"
[ "$(wc -c <e/shrinks)" = 2 ] || fail "the shim did not shrink the file"
sid=$(cat e/.gvm-id)
"$bin" -f >facts 2>&1 || fail "-f: $(head -3 facts)"
for r in "${rows[@]}"; do
  got=$(grep -a "fact_path = \"$r\"" facts | grep -ao 'FileId([^)]*)')
  [ "$got" = "$(identity "e/$r")" ] || fail "$r: recorded $got, read $(identity "e/$r")"
done

printf '\n' | once "$bin" --backup bk >out 2>err || fail "backup: exit status $? $(head -3 err)"
for r in "${rows[@]}"; do
  name="$(cat "e/$r" | sha1sum | cut -c1-40)_$(cat "e/$r" | wc -c)"
  copy=$(find bk -name "$name")
  [ -n "$copy" ] && same "$copy" "e/$r" || fail "$r: no copy $name holding its bytes"
done
once "$bin" -R --check-backup bk >out 2>&1 || fail "check of the backup: exit status $? $(head -3 out)"
[ ! -s out ] || fail "check of the backup said: $(head -3 out)"
printf '1\n\n' | once "$bin" --scan bk >out 2>err || fail "scan of the backup: exit status $? $(head -3 err)"
printf '1\n\n' | once "$bin" -r "$sid" "" rr >out 2>err || fail "restore: exit status $? $(head -3 err)"
for r in "${rows[@]}"; do
  same "rr/$r" "e/$r" || fail "$r: restored other bytes"
done
# A rescan of what the restore placed and of the tree meets no collision.
printf '1\n\n' | once "$bin" -R --scan rr e >out 2>err || fail "rescan: exit status $? $(head -3 err)"
# A restore with the tree out of reach reads the other copies (the
# backup's, the first restore's).
mv e e.away
printf '1\n\n' | once "$bin" -r "$sid" "" rb >out 2>err ||
  fail "restore from the backup: exit status $? $(head -3 err)"
for r in "${rows[@]}"; do
  same "rb/$r" "e.away/$r" || fail "$r: restored other bytes from the backup"
done
mv e.away e

# Files that grow or shrink while the backup copies them: the copy fails by
# its length, nothing is placed, the backup exits 1; the backup stays sound.
mkdir c
echo "grows while it is copied" >c/grows
echo "shrinks while it is copied" >c/shrinks
printf '1\n\n' | "$bin" --scan c >out 2>err || fail "scan of c: exit status $? $(head -3 err)"
want=()
for r in grows shrinks; do
  want+=("$(sha1sum <"c/$r" | cut -c1-40)_$(wc -c <"c/$r")")
done
status=0
printf '\n' | GVM_GROW=grows GVM_SHRINK=shrinks shimmed "$bin" --backup bk >out 2>err || status=$?
[ "$status" = 1 ] || fail "backup of changing files: exit status $status"
for r in grows shrinks; do
  grep -aq "not backed up: $work/c/$r: Length mismatch copying" out err ||
    fail "$r while copied: no length mismatch: $(head -3 err)"
done
for n in "${want[@]}"; do
  [ -z "$(find bk -name "${n%_*}_*")" ] || fail "a copy of a content that changed while copied"
done
"$bin" -R --check-backup bk >out 2>&1 || fail "check after the failed copies: $(head -3 out)"
[ -z "$(find bk -name '.gvm-tmp-*')" ] || fail "temporaries left in the backup"

# Copies that grow, shrink or answer only a read from their start (one
# larger than the check's first read) while -R --check-backup reads them:
# each is told by the count of the bytes read, though its size was right.
mkdir k
echo "a copy that grows while it is checked" >k/grows
echo "a copy that shrinks while it is checked" >k/shrinks
yes "a copy cut short while it is checked" | head -c 300000 >k/cut
# (c's files changed while they were copied: scanned again.)
printf '1\n\n' | "$bin" -R --scan k c >out 2>err || fail "scan of k: exit status $? $(head -3 err)"
printf '\n' | "$bin" --backup bk2 >out 2>err || fail "backup of k: exit status $? $(head -3 err)"
declare -A copyOf
for r in grows shrinks cut; do
  copyOf[$r]=$(find bk2 -name "$(sha1sum <"k/$r" | cut -c1-40)_$(wc -c <"k/$r")")
  [ -n "${copyOf[$r]}" ] || fail "k/$r: no copy"
done
status=0
GVM_GROW=${copyOf[grows]##*/} GVM_SHRINK=${copyOf[shrinks]##*/} GVM_ONCE=${copyOf[cut]##*/} \
  shimmed "$bin" -R --check-backup bk2 >out 2>&1 || status=$?
[ "$status" = 1 ] || fail "check of copies changed while read: exit status $status"
for r in grows shrinks cut; do
  grep -aqx "${copyOf[$r]}"$'\t'"Length mismatch" out ||
    fail "the copy that $r while checked: not told by its length: $(cat out)"
done
[ "$(wc -l <out)" = 3 ] || fail "the check said more: $(cat out)"

# A link restore (the shell's symlink) reads a source whose size the system
# misreports through to its bytes: a procfs file whose bytes changed since
# its scan, at the same length, gets no link; as scanned, it gets one. Each
# process reads its own oom_score_adj, which it may raise.
adj() { (echo "$1" >/proc/self/oom_score_adj && exec "${@:2}"); }
if adj 11 true 2>/dev/null; then
  mkdir o
  ln -s /proc/self/oom_score_adj o/adj
  printf '1\n\n' | adj 11 "$bin" --scan o >out 2>err || fail "scan of o: exit status $? $(head -3 err)"
  osid=$(cat o/.gvm-id)
  printf '%s\n' "cs $osid" "symlink / $work/o-changed" | adj 12 "$bin" -i >out 2>err ||
    fail "symlink of a changed file: exit status $?"
  grep -aqxF "Warning: not restored: $work/o-changed/adj: Hash mismatch" out ||
    fail "symlink of a changed file: $(head -3 out)"
  [ ! -e o-changed ] && [ ! -L o-changed/adj ] || fail "a link to a file whose bytes changed"
  printf '%s\n' "cs $osid" "symlink / $work/o-same" | adj 11 "$bin" -i >out 2>err ||
    fail "symlink of an unchanged file: exit status $?"
  [ "$(readlink o-same/adj)" = "$work/o/adj" ] || fail "no link to an unchanged file: $(head -3 out)"
else
  echo "SKIP: the link restore's row (oom_score_adj cannot be raised)" >&2
fi

finish
