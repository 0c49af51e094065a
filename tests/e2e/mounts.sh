#!/usr/bin/env bash
# End-to-end: a restore into a destination with another file system mounted
# below it (a tmpfs) flushes that file system too, before the copies on it
# are recorded, and restores every file there at a low descriptor limit;
# the next run removes what a stopped one left on it; a full one fails the
# set-up of a new storage and leaves no directory made for it; into a dying
# disk (an ext4 image on a small tmpfs) a backup and a restore record
# nothing that does not read back after a remount; named temporaries lie at
# the tops of the mounts that hold their places, where alone the next run
# looks, passing over another running run's. Needs the right to mount
# (root, outside a refusing container): skipped otherwise. The flushes and
# the listings are watched with strace where it is installed.
# tests/e2e/lib.sh has the harness.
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
trap 'umount "$work/dest/mnt" "$work/low/mnt" "$work/stop/mnt" "$work/full" "$work/inodes" 2>/dev/null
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
# leaves named temporaries at the top of the tmpfs that holds their places:
# the next run into the destination removes them and restores all.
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

# Temporaries that stopped runs left below file systems mounted in a backup
# directory or a destination (tmpfs mounts, one inside another): a run
# killed at its first flush at 64 descriptors leaves named temporaries at
# the tops of the mounts that hold its places (more are planted, one at
# each such spot); the next run into the directory under its lock removes
# them all, whatever its kind and whatever path it restores. Deeper on a
# mount, where no run puts one, and below a link to a mounted file system
# they stay, and so does every one when the directory cannot be locked.
# The subshell unmounts what it mounted.
if command -v gcc >/dev/null; then
  (
    tmounts=()
    tmount() {
      mkdir -p "$1" && mount -t tmpfs tmpfs "$1" && tmounts+=("$1") || fail "mounting $1"
    }
    unmountAll() {
      local i
      for ((i = ${#tmounts[@]} - 1; i >= 0; i--)); do umount "${tmounts[i]}"; done
    }
    trap unmountAll EXIT
    printf '#include <signal.h>\n#include <unistd.h>\nint syncfs(int fd) { (void)fd; kill(getpid(), SIGKILL); return 0; }\n' >"$work/tkill.c"
    # Directories cannot be locked; files (the database) still can.
    printf '#include <errno.h>\n#include <sys/stat.h>\n#include <sys/syscall.h>\n#include <unistd.h>\nint flock(int fd, int op) { struct stat st; if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) { errno = ENOLCK; return -1; } return (int)syscall(SYS_flock, fd, op); }\n' >"$work/tnolock.c"
    gcc -shared -fPIC -o "$work/tkill.so" "$work/tkill.c" && gcc -shared -fPIC -o "$work/tnolock.so" "$work/tnolock.c" ||
      fail "the shims"
    shim() { # shim SO ARGS...: the binary at 64 descriptors with SO preloaded
      local so=$1
      shift
      (ulimit -n 64 && printf '1\nt\n' | env LD_PRELOAD="$so" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0" \
        "$bin" "$@") >"$work/out" 2>"$work/err"
    }
    rerun() { (ulimit -n 64 && printf '1\nt\n' | "$bin" "$@") >"$work/out" 2>"$work/err"; }
    temps() { find "$@" -name '.gvm-tmp-*' | sort; }
    n=0
    plant() {
      local d
      for d in "$@"; do
        n=$((n + 1))
        mkdir -p "$d" && echo stopped >"$d/.gvm-tmp-$(printf '%032x' $n)"
      done
    }
    mkdir -p t2/m/x/y t2/m/n/z t2/other
    for i in $(seq 1 60); do
      echo "t2 m $i" >"t2/m/f$i"
      echo "t2 y $i" >"t2/m/x/y/g$i"
      echo "t2 n $i" >"t2/m/n/h$i"
      echo "t2 z $i" >"t2/m/n/z/k$i"
    done
    for i in 1 2 3; do echo "t2 other $i" >"t2/other/o$i"; done
    printf '1\nt2\n' | "$bin" --scan t2 >/dev/null 2>&1 || fail "temporaries: set-up scan"
    t2sid=$(cat t2/.gvm-id)
    tmount ext
    echo "not ours" >"ext/.gvm-tmp-$(printf '%032x' 999)"

    # A backup directory with tmpfs mounts at bk/00 ... bk/0f, and one
    # inside bk/01.
    for i in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do tmount "bk/0$i"; done
    tmount bk/01/cd
    ln -s "$work/ext" bk/lnk
    shim "$work/tkill.so" -b bk
    [ -n "$(temps bk/0?)" ] || fail "killed backup: no temporaries on the mounts"
    plant bk bk/00 bk/01/cd bk/00/ab bk/01/cd/ef
    deep=$(temps bk/00/ab bk/01/cd/ef)
    left=$(temps bk)
    shim "$work/tnolock.so" -b bk
    [ "$(temps bk)" = "$left" ] || fail "a backup without the lock removed temporaries"
    rerun -b bk || fail "rerun of a killed backup: $(tr '\r' '\n' <"$work/err" | grep -a Warning | head -3)"
    [ "$(temps bk)" = "$deep" ] || fail "backup: temporaries left after the rerun: $(temps bk)"
    # Killed again; then a restore of another path into it.
    shim "$work/tkill.so" -b bk
    plant bk bk/00 bk/01/cd bk/00/ab bk/01/cd/ef
    deep=$(temps bk/00/ab bk/01/cd/ef)
    rerun -r "$t2sid" other bk || fail "restore into a killed backup's directory"
    [ "$(temps bk)" = "$deep" ] || fail "restore into a backup directory: temporaries left: $(temps bk)"

    # Destinations with a tmpfs at r/m and one inside it at r/m/n.
    for r in rsame rother; do
      tmount $r/m
      tmount $r/m/n
      ln -s "$work/ext" $r/lnk
      shim "$work/tkill.so" -r "$t2sid" "" $r
      [ -n "$(temps $r/m/n)" ] || fail "killed restore: no temporaries on the mount inside a mount"
      plant $r $r/m $r/m/n $r/m/x/y $r/m/n/z
    done
    left=$(temps rother)
    shim "$work/tnolock.so" -r "$t2sid" other rother
    [ "$(temps rother)" = "$left" ] || fail "a restore without the lock removed temporaries"
    rerun -r "$t2sid" other rother || fail "restore of another path"
    [ "$(temps rother)" = "$(temps rother/m/x/y rother/m/n/z)" ] ||
      fail "restore of another path: temporaries left: $(temps rother)"
    [ "$(cat rother/o3 2>/dev/null)" = "t2 other 3" ] || fail "restore of another path: rother/o3"
    rerun -r "$t2sid" "" rsame || fail "restore of the same path"
    [ "$(temps rsame)" = "$(temps rsame/m/x/y rsame/m/n/z)" ] &&
      [ "$(temps rsame/m/x/y rsame/m/n/z | wc -l)" = 2 ] ||
      fail "restore of the same path: temporaries left: $(temps rsame)"
    [ "$(find rsame -type f -name 'k*' | wc -l)" = 60 ] || fail "restore of the same path: files missing"
    [ "$(temps ext)" = "ext/.gvm-tmp-$(printf '%032x' 999)" ] ||
      fail "a temporary below a link to a mount was removed"
    exit "$failures"
  )
  failures=$?
else
  echo "skipped: the stopped runs' temporaries on mounts (no gcc for the shims)"
fi

# One rule for where a named temporary lies and where a clean-up looks: at
# the top of the mount that holds the place (the root where none is), by
# the mount table. So at 64 descriptors (most copies under named
# temporaries) a bind mount of the root's own file system (the same device)
# below a destination or at a backup's fan-out directories takes its
# copies whole; every kind of run into a directory with a large tree bound
# read-only below it lists the root and that mount's top alone (listings
# counted with strace); and a run into a directory whose mount another run
# is writing into, paused at its first flush with named temporaries (a
# backup into a directory on a tmpfs, or at its top; a restore whose places
# lie on a tmpfs that a backup then goes into), leaves that run's
# temporaries alone, and that run ends whole. Each pause ends after 60
# seconds at most; the subshell unmounts what it mounted.
if command -v gcc >/dev/null; then
  (
    mounted=()
    mnt() { # mnt ARGS... DIR
      mkdir -p "${@: -1}" && mount "$@" && mounted+=("${@: -1}") || fail "mount $*"
    }
    unmountAll() {
      local i
      for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}"; done
    }
    trap unmountAll EXIT
    cat >"$work/pause.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
static int paused;
int syncfs(int fd) {
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
  const char *go = getenv("GVM_GO"), *at = getenv("GVM_PAUSED");
  if (!paused && go && at) {
    paused = 1;
    close(creat(at, 0600));
    for (int i = 0; i < 6000 && access(go, F_OK) != 0; i++)
      usleep(10000);
  }
  return real(fd);
}
C
    gcc -shared -fPIC -o "$work/pause.so" "$work/pause.c" -ldl || fail "the pausing shim"
    at64() { (ulimit -n 64 && printf '1\n\n' | "$bin" "$@") >"$work/out" 2>"$work/err"; }
    warned() { tr '\r' '\n' <"$work/err" | grep -a -e Warning -e gravenmoor | head -3; }
    temps() { find "$@" -name '.gvm-tmp-*' | sort; }
    # paused NAME ARGS...: the binary at 64 descriptors in the background,
    # paused at its first flush until $work/go-NAME appears; waits for the
    # pause.
    paused() {
      local name=$1
      shift
      rm -f "$work/go-$name" "$work/paused-$name"
      (ulimit -n 64 && printf '1\nt\n' | timeout 120 env LD_PRELOAD="$work/pause.so" \
        GVM_GO="$work/go-$name" GVM_PAUSED="$work/paused-$name" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0" \
        "$bin" "$@") >"$work/out-$name" 2>"$work/err-$name" &
      local i=0
      while [ $i -lt 600 ] && [ ! -e "$work/paused-$name" ]; do
        sleep 0.1
        i=$((i + 1))
      done
      [ -e "$work/paused-$name" ] || fail "$name: never reached its first flush"
    }
    mkdir -p u/b
    for i in $(seq 1 80); do echo "u $i" >"u/b/k$i"; done
    printf '1\nu\n' | "$bin" --scan u >/dev/null 2>&1 || fail "one rule: set-up scan"
    usid=$(cat u/.gvm-id)
    # uCopies DIR: how many of u's files have their copy in the backup DIR.
    uCopies() {
      local f d n=0
      for f in u/b/k*; do
        d=$(sha1sum <"$f" | cut -c1-40)
        [ -f "$1/${d:0:2}/${d:2:2}/${d}_$(stat -c %s "$f")" ] && n=$((n + 1))
      done
      echo $n
    }

    # A bind mount of the root's own file system: below a destination, and
    # at each fan-out directory of a backup.
    mkdir -p own/b own/fan
    mnt --bind own/b rb/b
    at64 -r "$usid" "" rb || fail "restore into a bind mount: $(warned)"
    [ "$(find rb/b -name 'k*' | wc -l)" = 80 ] || fail "restore into a bind mount: files missing"
    for p in $(for f in u/b/k*; do sha1sum <"$f" | cut -c1-2; done | sort -u); do
      mkdir -p "own/fan/$p"
      mnt --bind "own/fan/$p" "bb/$p"
    done
    (ulimit -n 64 && printf '1\nt\n' | "$bin" -b bb) >"$work/out" 2>"$work/err" ||
      fail "backup into bound fan-out directories: $(warned)"
    [ "$(uCopies bb)" = 80 ] || fail "backup into bound fan-out directories: copies missing"
    [ -z "$(temps rb bb)" ] || fail "bind mounts: temporaries left: $(temps rb bb)"

    # A large tree bound read-only: listed at its top alone, by each kind of
    # run (strace counts the listings).
    if command -v strace >/dev/null; then
      for i in $(seq 1 300); do mkdir -p "big/d$i/e/f"; done
      for r in rr bkr; do
        mnt --bind big $r/usr
        mount -o remount,bind,ro $r/usr || fail "the read-only bind mount at $r/usr"
      done
      traced() { # traced NAME ARGS...
        local name=$1
        shift
        (ulimit -n 64 && printf '1\nt\n' | env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
          strace -f -qq -y -e trace=getdents64 -o "$work/trace-$name" "$bin" "$@") >"$work/out" 2>"$work/err" ||
          fail "$name: $(warned)"
      }
      traced backup -b bkr
      traced same -r "$usid" "" rr
      traced other -r "$usid" b/k7 rr
      for name in backup same other; do
        case $name in backup) r=bkr ;; *) r=rr ;; esac
        listed=$(grep -o "getdents64([0-9]*<$work/$r[^>]*>" "$work/trace-$name" | sed 's/.*<//; s/>$//' | sort -u)
        [ "$listed" = "$(printf '%s\n' "$work/$r" "$work/$r/usr")" ] ||
          fail "$name: listed $(echo "$listed" | wc -l) directories: $(echo "$listed" | head -5)"
      done
    else
      echo "skipped: the listings counted (no strace)"
    fi

    # A running backup's live temporaries: into a directory on a tmpfs
    # below a restore's destination, and at the tmpfs's top.
    for bk in p1/m/bk p2/m; do
      p=${bk%%/*}
      mnt -t tmpfs tmpfs $p/m
      paused $p -b $bk
      live=$(temps $bk)
      [ -n "$live" ] || fail "$p: the paused backup holds no named temporaries"
      at64 -r "$usid" "" $p || fail "$p: restore while a backup runs: $(warned)"
      [ "$(temps $bk)" = "$live" ] || fail "$p: a restore removed a running backup's temporaries"
      touch "$work/go-$p"
      wait $! || fail "$p: the backup: exit status $?: $(tr '\r' '\n' <"$work/err-$p" | grep -a Warning | head -3)"
      ! grep -aq Warning "$work/out-$p" "$work/err-$p" || fail "$p: the backup: $(grep -ah Warning "$work/out-$p" "$work/err-$p" | head -3)"
      [ -z "$(temps $p)" ] || fail "$p: temporaries left: $(temps $p)"
    done
    # A running restore's live temporaries at the top of a tmpfs that holds
    # its places, and a backup into that tmpfs meanwhile.
    mnt -t tmpfs tmpfs p3/b
    paused p3 -r "$usid" "" p3
    live=$(temps p3/b)
    [ -n "$live" ] || fail "p3: the paused restore holds no named temporaries at the tmpfs's top"
    (ulimit -n 64 && printf '1\nt\n' | "$bin" -b p3/b) >"$work/out" 2>"$work/err" ||
      fail "p3: backup while a restore runs: $(warned)"
    [ "$(temps p3/b)" = "$live" ] || fail "p3: a backup removed a running restore's temporaries"
    touch "$work/go-p3"
    wait $! || fail "p3: the restore: exit status $?: $(tr '\r' '\n' <"$work/err-p3" | grep -av '^.\[K' | tail -3) $(tail -5 "$work/out-p3")"
    [ "$(find p3/b -maxdepth 1 -name 'k*' | wc -l)" = 80 ] || fail "p3: the restore's files missing"
    [ -z "$(temps p3)" ] || fail "p3: temporaries left: $(temps p3)"
    exit "$failures"
  )
  failures=$?
else
  echo "skipped: the one rule of temporaries on mounts (no gcc for the shims)"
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

# A file system with room for two names: a new path's set-up stops at its
# third level, at its identity file, or leaves no room for a copy; every
# level made goes again.
mkdir -p inodes
mount -t tmpfs -o nr_inodes=3 tmpfs inodes || fail "a tmpfs of three inodes"
for what in backup restore; do
  for into in m/a/b m/a m; do
    if [ "$what" = backup ]; then
      printf '1\n\n' | "$bin" -b "inodes/$into" >"$work/err" 2>&1
    else
      printf '1\n\n' | "$bin" -r "$sid" "" "inodes/$into" >"$work/err" 2>&1
    fi
    status=$?
    [ "$status" = 1 ] || fail "$what into $into with no inodes left: exit status $status"
    [ -z "$(ls -A inodes)" ] || fail "$what into $into with no inodes left: left $(find inodes)"
  done
done
umount inodes || fail "the tmpfs of three inodes: umount"

# Every copy is recorded: the destination's files are known on its storage.
listed=$("$bin" -L "$(cat dest/.gvm-id)" 2>/dev/null)
for f in a1 mnt/b5; do
  grep -q "$f" <<<"$listed" || fail "restore: $f not recorded: $listed"
done

# A dying disk: an ext4 image on a small tmpfs, whose write-back fails once
# the tmpfs is full (ext4 then turns read-only). Whatever a backup or a
# restore into it records reads back whole after a remount; the run says
# what it could not do.
# A restore's first batches (the small files, first in its order) fit.
mkdir -p dying/src/a dying/src/z
for i in $(seq 1 1500); do echo "small $i" >"dying/src/a/s$i"; done
for i in $(seq 1 40); do head -c 1048576 /dev/urandom >"dying/src/z/big$i"; done
printf '1\ndying\n' | "$bin" --scan dying/src >/dev/null 2>&1 || fail "dying disk: set-up scan"
dsid=$(cat dying/src/.gvm-id)
trap 'umount "$work"/dying/*/disk "$work"/dying/*/img "$work/dest/mnt" "$work/low/mnt" "$work/stop/mnt" \
  "$work/full" "$work/inodes" 2>/dev/null
  rm -rf "$work"' EXIT
for kind in backup restore; do
  d=dying/$kind
  mkdir -p "$d/img" "$d/disk"
  if ! mount -t tmpfs -o size=24m tmpfs "$d/img" 2>/dev/null; then
    echo "skipped: mounting a tmpfs is refused here"
    break
  fi
  truncate -s 96M "$d/img/ext4" && mkfs.ext4 -q -F "$d/img/ext4" >/dev/null 2>&1 ||
    fail "dying disk: no ext4 image"
  if ! mount -o loop "$d/img/ext4" "$d/disk" 2>/dev/null; then
    echo "skipped: loop-mounting an ext4 image is refused here"
    umount "$d/img"
    break
  fi
  if [ $kind = backup ]; then
    printf '1\nbk\n' | "$bin" -b "$d/disk/to" --size 1G >"$work/out" 2>"$work/err"
  else
    printf '1\n\n' | "$bin" -r "$dsid" "" "$d/disk/to" >"$work/out" 2>"$work/err"
  fi
  status=$?
  [ $status = 1 ] || fail "dying disk: a $kind of more than the disk holds exits $status"
  grep -aq "Warning: not" "$work/out" "$work/err" || fail "dying disk: the $kind says nothing"
  # The disk comes back (room on the tmpfs again), read from its image, not
  # from the page cache.
  umount "$d/disk" || fail "dying disk: umount"
  mount -o remount,size=256m "$d/img" || fail "dying disk: the tmpfs grown"
  mount -o loop "$d/img/ext4" "$d/disk" || fail "dying disk: the remount"
  recorded=0
  if [ -e "$d/disk/to/.gvm-id" ]; then
    while IFS= read -r f; do
      [ -n "$f" ] || continue
      if [ $kind = backup ]; then
        [ "$(sha1sum <"$d/disk/to/$f" 2>/dev/null | cut -c1-40)_$(stat -c %s "$d/disk/to/$f" 2>/dev/null)" = "$(basename "$f")" ] ||
          fail "dying disk: the backup's recorded $f does not read back"
      else
        cmp -s "dying/src/$f" "$d/disk/to/$f" ||
          fail "dying disk: the restore's recorded $f does not read back"
      fi
      recorded=$((recorded + 1))
    done < <("$bin" -L "$(cat "$d/disk/to/.gvm-id")" 2>/dev/null | sed -n 's/: [0-9]*$//p' |
      grep -av '^\.gvm-id$')
  fi
  echo "dying disk: $kind: $recorded recorded copies read back"
  umount "$d/disk"
  umount "$d/img"
done

finish
