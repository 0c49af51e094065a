#!/usr/bin/env bash
# Times the release binary's scans and backup check, each beside its peer
# in the same run, interleaved (peer, gravenmoor, peer, gravenmoor, ...),
# page cache warm, N = the cores this process may use:
#
#   (a) 10,000 files, 1 GiB:    first scan  vs  find | xargs -0 -P N openssl sha1   (target 1.3)
#   (b) 200,000 files, 1-16 KiB: first scan  vs  find | xargs -0 -P N sha1sum        (target 1.5)
#   (c) 1,000,000 tiny files:    first scan  vs  find | xargs -0 -P N sha1sum        (target 1.5)
#                                unchanged rescan  vs  find -printf '%s %p\n'         (target 1.5)
#       and the peak memory, per file, of the first scan (target 250 bytes), of
#       the rescan that writes the cache, of the unchanged rescan and of
#       "show coverage"
#   (d) the same million laid out as real trees are, 100 files a directory
#       (10,100 directories, 10% of the files empty):
#                                first scan  vs  find | xargs -0 -P N sha1sum        (target 1.5)
#       and its peak memory; (c)'s 1,000 files a directory flatter the walk
#   (a) -R --check-backup of a backup of (a)  vs  xargs -P N sha1sum -c              (target 1.3)
#   (a) cold first scan (page cache dropped before each run) beside BASELINE's, when
#       a baseline binary is given and the cache can be dropped (root)     (target no slower)
#
# With a BASELINE, the warm first scans of (a) and (b) and the rescan of (c) are
# timed with it too, in the same rounds, and its figure is printed beside them.
#
#   bench/scan-cores.sh [BINARY [BASELINE]]      (default build/release/gravenmoor)
#
# Environment: GVM_BENCH_RUNS (5) runs of each; GVM_BENCH_TREES ("a b c d") the
# trees to time; GVM_BENCH_DIR (/tmp) where they are made (kept there as
# gvm-cores-<tree> for the next run: delete them when done).
# The load average is printed before each figure: on a busy machine the
# figures are noisy, and the ratios of interleaved runs are the ones to read.
set -euo pipefail

bin=$(realpath "${1:-build/release/gravenmoor}")
baseline=${2:+$(realpath "$2")}
runs=${GVM_BENCH_RUNS:-5}
trees=${GVM_BENCH_TREES:-a b c d}
base=${GVM_BENCH_DIR:-/tmp}
cores=$(nproc)
work=$(mktemp -d "$base/gvm-cores-run.XXXXXXXX")
trap 'rm -rf "$work"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed FILE COMMAND...: runs the command, output dropped, and appends the
# seconds it took to FILE.
timed() {
  local file=$1 start end
  shift
  start=$(now)
  "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2
    cat "$work/err" >&2
    exit 1
  }
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >>"$file"
}

# report LABEL PEER-LABEL TARGET: the medians of $work/mine and $work/peer
# (and of $work/base, the baseline's, when timed).
report() {
  local mine peer
  mine=$(median <"$work/mine")
  peer=$(median <"$work/peer")
  printf '%-34s %8.3f s   %-34s %8.3f s   ratio %5.2f (target %s)   load %s\n' \
    "$1" "$mine" "$2" "$peer" "$(awk -v a="$mine" -v b="$peer" 'BEGIN { print a / b }')" "$3" "$(load)"
  if [ -s "$work/base" ]; then
    local base
    base=$(median <"$work/base")
    printf '%-34s %8.3f s   ratio to the peer %5.2f, this binary / it %5.2f\n' \
      "    the same by $(basename "$baseline")" "$base" \
      "$(awk -v a="$base" -v b="$peer" 'BEGIN { print a / b }')" \
      "$(awk -v a="$mine" -v b="$base" 'BEGIN { print a / b }')"
  fi
  rm -f "$work/mine" "$work/peer" "$work/base"
}

# makeTree DIR FILES MIN MAX: FILES files of random bytes, MIN to MAX bytes
# each (seeded, so the same tree every time), 1,000 to a directory; kept.
makeTree() {
  [ -e "$1/.done" ] && return
  rm -rf "$1"
  echo "generating $2 files of $3 to $4 bytes in $1" >&2
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import os, random, sys
root, n, lo, hi = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rnd = random.Random(1)
for i in range(n):
    if i % 1000 == 0:
        d = os.path.join(root, "%03d" % (i // 100000), "%03d" % (i // 1000 % 100))
        os.makedirs(d, exist_ok=True)
    fd = os.open(os.path.join(d, "f%07d" % i), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, rnd.randbytes(rnd.randint(lo, hi)))
    os.close(fd)
PY
  touch "$1/.done"
}

# makeSmallDirs DIR: 1,000,000 files, 100 to a directory, 100 directories to
# a directory: DIR/<i/10000>/<i/100%100>/f<7 digits>.dat, one in ten empty,
# the others "tiny <i>"; kept.
makeSmallDirs() {
  [ -e "$1/.done" ] && return
  rm -rf "$1"
  echo "generating 1,000,000 files, 100 a directory, in $1" >&2
  python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(1000000):
    if i % 100 == 0:
        d = os.path.join(root, str(i // 10000), str(i // 100 % 100))
        os.makedirs(d, exist_ok=True)
    fd = os.open(os.path.join(d, "f%07d.dat" % i), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    if i % 10:
        os.write(fd, b"tiny %d\n" % i)
    os.close(fd)
PY
  touch "$1/.done"
}

warm() { find "$1" -type f -print0 | xargs -0 -P "$cores" cat >/dev/null; }

# A fresh HOME whose database gets the tree: the first scan's questions
# answered (the tree becomes a storage, no label).
# firstScan [WRAPPER...] BINARY TREE
firstScan() {
  local tree=${*: -1}
  rm -rf "$work/home"
  mkdir -p "$work/home"
  rm -f "$tree/.gvm-id"
  printf '1\n\n' | HOME="$work/home" "${@:1:$#-1}" --scan "$tree"
}

echo "gravenmoor: $bin; cores: $cores; runs: $runs; load $(load)"

for t in $trees; do
  case $t in
  a | b)
    if [ "$t" = a ]; then
      tree="$base/gvm-cores-a"
      # 10,000 files of 1 GiB in all: 1 to 214,748 bytes, 107,374 on average.
      makeTree "$tree" 10000 1 214748
      peer=(sh -c 'find "$0" -type f ! -name .gvm-id -print0 | xargs -0 -P "$1" openssl sha1' "$tree" "$cores")
      peerLabel="xargs -P $cores openssl sha1"
      target=1.3
    else
      tree="$base/gvm-cores-b"
      makeTree "$tree" 200000 1024 16384
      peer=(sh -c 'find "$0" -type f ! -name .gvm-id -print0 | xargs -0 -P "$1" sha1sum' "$tree" "$cores")
      peerLabel="xargs -P $cores sha1sum"
      target=1.5
    fi
    warm "$tree"
    for ((k = 0; k < runs; k++)); do
      timed "$work/peer" "${peer[@]}"
      timed "$work/mine" firstScan "$bin" "$tree"
      [ -z "$baseline" ] || timed "$work/base" firstScan "$baseline" "$tree"
    done
    # The last scan leaves the database the backup below is made from.
    [ -z "$baseline" ] || firstScan "$bin" "$tree" >/dev/null 2>&1
    report "($t) first scan" "$peerLabel" "$target"

    if [ "$t" = a ]; then
      # A backup of everything, then its check against sha1sum -c of the
      # same copies (their names say their digests).
      rm -rf "$work/backup"
      printf '\n' | HOME="$work/home" "$bin" --backup "$work/backup" --size 2G >/dev/null 2>&1
      find "$work/backup" -type f -name '*_*' |
        awk -F/ '{ n = $NF; sub(/_.*/, "", n); print n "  " $0 }' >"$work/sums"
      split -n "l/$cores" "$work/sums" "$work/sums."
      for ((k = 0; k < runs; k++)); do
        timed "$work/peer" sh -c 'ls "$0".* | xargs -P "$1" -n 1 sha1sum -c --quiet' "$work/sums" "$cores"
        timed "$work/mine" env HOME="$work/home" "$bin" -R --check-backup "$work/backup"
      done
      report "(a) -R --check-backup" "xargs -P $cores sha1sum -c" 1.3
      rm -rf "$work/backup"

      if [ -n "$baseline" ] && [ -w /proc/sys/vm/drop_caches ]; then
        for ((k = 0; k < runs; k++)); do
          sync
          echo 3 >/proc/sys/vm/drop_caches
          timed "$work/peer" firstScan "$baseline" "$tree"
          sync
          echo 3 >/proc/sys/vm/drop_caches
          timed "$work/mine" firstScan "$bin" "$tree"
        done
        report "(a) cold first scan" "the same by $(basename "$baseline")" "<= 1"
      fi
    fi
    ;;
  c)
    tree="$base/gvm-cores-c"
    makeTree "$tree" 1000000 1 64
    warm "$tree"
    for ((k = 0; k < runs; k++)); do
      timed "$work/peer" sh -c 'find "$0" -type f ! -name .gvm-id -print0 | xargs -0 -P "$1" sha1sum' "$tree" "$cores"
      timed "$work/mine" firstScan "$bin" "$tree"
      [ -z "$baseline" ] || timed "$work/base" firstScan "$baseline" "$tree"
    done
    report "(c) first scan" "xargs -P $cores sha1sum" 1.5
    # The first scan's peak, and the database the rescans below start from.
    firstScan /usr/bin/time -o "$work/peak" -f '%M' "$bin" "$tree" >/dev/null 2>&1
    kib=$(cat "$work/peak")
    printf '(c) %-30s peak %6d MiB, %4d bytes a file\n' "first --scan" $((kib / 1024)) $((kib * 1024 / 1000000))
    # The rescan that writes the cache (in the background, beside it).
    HOME="$work/home" /usr/bin/time -o "$work/peak" -f '%M' "$bin" --scan "$tree" >/dev/null 2>&1
    kib=$(cat "$work/peak")
    printf '(c) %-30s peak %6d MiB, %4d bytes a file\n' "--scan writing the cache" $((kib / 1024)) $((kib * 1024 / 1000000))
    for ((k = 0; k < runs; k++)); do
      timed "$work/peer" find "$tree" -printf '%s %p\n'
      timed "$work/mine" env HOME="$work/home" "$bin" --scan "$tree"
      [ -z "$baseline" ] || timed "$work/base" env HOME="$work/home" "$baseline" --scan "$tree"
    done
    report "(c) unchanged rescan" "find -printf" 1.5
    # The peak memory, per file, of runs that open from a cache (the
    # first "show coverage" writes its own).
    HOME="$work/home" "$bin" --show coverage >/dev/null 2>&1
    for what in "--scan $tree" "--show coverage"; do
      # shellcheck disable=SC2086
      HOME="$work/home" /usr/bin/time -o "$work/peak" -f '%M' "$bin" $what >/dev/null 2>&1
      kib=$(cat "$work/peak")
      printf '(c) %-30s peak %6d MiB, %4d bytes a file\n' "$what" $((kib / 1024)) $((kib * 1024 / 1000000))
    done
    ;;
  d)
    tree="$base/gvm-cores-d"
    makeSmallDirs "$tree"
    warm "$tree"
    for ((k = 0; k < runs; k++)); do
      timed "$work/peer" sh -c 'find "$0" -type f ! -name .gvm-id -print0 | xargs -0 -P "$1" sha1sum' "$tree" "$cores"
      timed "$work/mine" firstScan "$bin" "$tree"
      [ -z "$baseline" ] || timed "$work/base" firstScan "$baseline" "$tree"
    done
    report "(d) first scan, 100 a directory" "xargs -P $cores sha1sum" 1.5
    firstScan /usr/bin/time -o "$work/peak" -f '%M' "$bin" "$tree" >/dev/null 2>&1
    kib=$(cat "$work/peak")
    printf '(d) %-30s peak %6d MiB, %4d bytes a file\n' "first --scan" $((kib / 1024)) $((kib * 1024 / 1000000))
    ;;
  esac
done
echo "load at the end: $(load)"
