#!/usr/bin/env bash
# End-to-end: a restore into a destination with another file system mounted
# below it (a tmpfs) flushes that file system too, before the copies on it
# are recorded, and restores every file there at a low descriptor limit;
# the next run removes what a stopped one left on it; a full one fails the
# set-up of a new storage and leaves no directory made for it. Needs the right to mount (root, outside a refusing
# container): skipped otherwise. The flushes are watched with strace where
# it is installed. tests/e2e/lib.sh has the harness.
#
#   tests/e2e/mounts.sh BINARY
source "$(dirname "$0")/lib.sh"

cd "$work" || exit 1
mkdir -p s/mnt dest/mnt low/mnt
if ! mount -t tmpfs tmpfs dest/mnt 2>/dev/null; then
  echo "skipped: mounting a tmpfs is refused here"
  exit 0
fi
mount -t tmpfs tmpfs low/mnt || fail "a second tmpfs"
mkdir -p stop/mnt full
mount -t tmpfs tmpfs stop/mnt || fail "a third tmpfs"
mount -t tmpfs -o size=64k tmpfs full || fail "a small tmpfs"
trap 'umount "$work/dest/mnt" "$work/low/mnt" "$work/stop/mnt" "$work/full" 2>/dev/null
rm -rf "$work"' EXIT

for i in 1 2 3 4 5; do
  echo "a$i" >"s/a$i"
  echo "b$i" >"s/mnt/b$i"
done
mkdir -p s/mnt/many
for i in $(seq 1 300); do echo "many $i" >"s/mnt/many/m$i"; done
printf '1\nsrc\n' | "$bin" --scan s >/dev/null 2>&1 || fail "set-up scan"
sid=$(cat s/.gvm-id)

run=("$bin")
if command -v strace >/dev/null; then
  # The leak check of a sanitized build does not run under a tracer.
  run=(env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    strace -f -qq -y -e trace=syncfs -o "$work/trace" "$bin")
fi
printf '1\n\n' | "${run[@]}" -r "$sid" "" dest >"$work/out" 2>"$work/err" ||
  fail "restore: exit status $?: $(tr '\r' '\n' <"$work/err" | grep -a Warning | head -3)"
for i in 1 2 3 4 5; do
  [ "$(cat "dest/a$i" 2>/dev/null)" = "a$i" ] || fail "restore: dest/a$i"
  [ "$(cat "dest/mnt/b$i" 2>/dev/null)" = "b$i" ] || fail "restore: dest/mnt/b$i"
done
[ "$(findmnt -n -o FSTYPE --target dest/mnt)" = tmpfs ] || fail "the tmpfs is gone"
if [ -e "$work/trace" ]; then
  # The data, then the names, of each file system: the destination's and
  # the tmpfs's.
  grep -q "syncfs([0-9]*<$work/dest/mnt>) = 0" "$work/trace" ||
    fail "no flush of the file system mounted below the destination: $(grep syncfs "$work/trace")"
  [ "$(grep -c "syncfs([0-9]*<$work/dest/mnt>) = 0" "$work/trace")" = 2 ] ||
    fail "the tmpfs is not flushed once for the data and once for the names"
  grep -q "syncfs([0-9]*<$work/dest>) = 0" "$work/trace" || fail "no flush of the destination"
fi
# At a low descriptor limit most copies wait under named temporaries, which
# cannot be renamed across file systems: those of the places on the tmpfs
# lie on the tmpfs, and every file is restored.
(ulimit -n 64 && printf '1\n\n' | "$bin" -r "$sid" "" low >"$work/out" 2>"$work/err") ||
  fail "restore at 64 descriptors: $(tr '\r' '\n' <"$work/err" | grep -a Warning | head -3)"
[ "$(find low -type f -name 'm*' | wc -l)" = 300 ] || fail "restore at 64 descriptors: files missing"
[ "$(cat low/mnt/many/m300)" = "many 300" ] || fail "restore at 64 descriptors: low/mnt/many/m300"
[ -z "$(find low -name '.gvm-tmp-*')" ] || fail "temporaries left: $(find low -name '.gvm-tmp-*')"

# Stopped (SIGKILL) at its first flush, a restore at a low descriptor limit
# leaves named temporaries on the tmpfs beside their places: the next run
# into the destination removes them, wherever they lie, and restores all.
if command -v gcc >/dev/null; then
  printf '#include <signal.h>\n#include <unistd.h>\nint syncfs(int fd) { (void)fd; kill(getpid(), SIGKILL); return 0; }\n' >"$work/kill.c"
  gcc -shared -fPIC -o "$work/kill.so" "$work/kill.c" || fail "the shim"
  (ulimit -n 64 && printf '1\n\n' | env LD_PRELOAD="$work/kill.so" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0" \
    "$bin" -r "$sid" "" stop) >/dev/null 2>&1
  [ -n "$(find stop/mnt -name '.gvm-tmp-*')" ] || fail "stopped restore: no temporaries on the tmpfs"
  (ulimit -n 64 && "$bin" -r "$sid" "" stop </dev/null >"$work/out" 2>"$work/err") ||
    fail "rerun of a stopped restore: $(tr '\r' '\n' <"$work/err" | grep -a Warning | head -3)"
  [ -z "$(find stop -name '.gvm-tmp-*')" ] || fail "temporaries left after the rerun: $(find stop -name '.gvm-tmp-*')"
  [ "$(find stop -type f -name 'm*' | wc -l)" = 300 ] || fail "rerun of a stopped restore: files missing"
else
  echo "skipped: the stopped restore (no gcc for its shim)"
fi

# A full disk: the set-up of a new directory's storage fails at the write of
# its identity file, and a backup or a tracked restore that made the
# directory for it removes it again (its parents too); one already there
# stays.
dd if=/dev/zero of=full/fill bs=4k count=100 2>/dev/null
mkdir full/there
for what in backup restore; do
  for into in new/deeper there; do
    if [ "$what" = backup ]; then
      printf '1\n\n' | "$bin" -b "full/$into" >"$work/err" 2>&1
    else
      printf '1\n\n' | "$bin" -r "$sid" "" "full/$into" >"$work/err" 2>&1
    fi
    status=$?
    [ "$status" = 1 ] || fail "$what into a full $into: exit status $status"
    grep -aq "No space left on device" "$work/err" || fail "$what into a full $into: $(tr '\r' '\n' <"$work/err" | tail -2)"
  done
  [ ! -e full/new ] || fail "$what into a full disk left $(find full/new)"
  [ -d full/there ] || fail "$what into a full disk removed a directory that was there"
done

# Every copy is recorded: the destination's files are known on its storage.
listed=$("$bin" -L "$(cat dest/.gvm-id)" 2>/dev/null)
for f in a1 mnt/b5; do
  grep -q "$f" <<<"$listed" || fail "restore: $f not recorded: $listed"
done

finish
