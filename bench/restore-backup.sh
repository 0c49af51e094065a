#!/usr/bin/env bash
# Times the release binary's restores and backups, each beside its peer in
# the same run, interleaved (peer, gravenmoor[, baseline], peer, ...), page
# cache warm, every run into a new directory (the last one's removed and
# flushed before the clock starts):
#
#   (a) 10,000 files, 1 GiB     restore  vs  cp -a + sync                 (target 1.5)
#                               backup   vs  cp -r + sync + sha1sum        (target 1.3)
#   (b) 20,000 files, 1-8 KiB   the same two
#
# and the peak memory of each (the median of the runs). With a BASELINE
# binary its runs are timed in the same rounds and printed beside.
#
#   bench/restore-backup.sh [BINARY [BASELINE]]   (default build/release/gravenmoor)
#
# Environment: GVM_BENCH_RUNS (5) runs of each; GVM_BENCH_TREES ("a b") the
# trees; GVM_BENCH_DIR (/tmp) where they are made (kept there as
# gvm-engines-<tree> for the next run: delete them when done). About 4 GiB
# of free space is needed at once. The load average is printed with each
# figure: on a busy machine read the ratios of the interleaved runs.
set -euo pipefail

bin=$(realpath "${1:-build/release/gravenmoor}")
baseline=${2:+$(realpath "$2")}
runs=${GVM_BENCH_RUNS:-5}
trees=${GVM_BENCH_TREES:-a b}
base=${GVM_BENCH_DIR:-/tmp}
work=$(mktemp -d "$base/gvm-engines-run.XXXXXXXX")
trap 'rm -rf "$work"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed WHO FUNCTION ARG...: runs the function below in a shell of its own
# (output dropped) and appends its wall seconds to $work/WHO.s and the peak
# KiB of its largest process to $work/WHO.kib.
timed() {
  local who=$1
  shift
  /usr/bin/time -o "$work/time" -f '%e %M' bash -c '"$@"' _ "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2
    cat "$work/err" >&2
    exit 1
  }
  awk '{ print $1 }' "$work/time" >>"$work/$who.s"
  awk '{ print $2 }' "$work/time" >>"$work/$who.kib"
}

# fresh DIR...: the directories gone, and their removal on the disk.
fresh() {
  rm -rf "$@"
  sync
}

# report LABEL PEER-LABEL TARGET: the medians of the runs timed.
report() {
  local mine peer
  mine=$(median <"$work/mine.s")
  peer=$(median <"$work/peer.s")
  printf '%-26s %7.2f s %5d MiB   %-28s %7.2f s   ratio %5.2f (target %s)   load %s\n' \
    "$1" "$mine" $(($(median <"$work/mine.kib") / 1024)) "$2" "$peer" \
    "$(awk -v a="$mine" -v b="$peer" 'BEGIN { print a / b }')" "$3" "$(load)"
  if [ -s "$work/base.s" ]; then
    local was
    was=$(median <"$work/base.s")
    printf '%-26s %7.2f s %5d MiB   ratio to the peer %5.2f; this binary / it %5.2f\n' \
      "    by $(basename "$baseline")" "$was" $(($(median <"$work/base.kib") / 1024)) \
      "$(awk -v a="$was" -v b="$peer" 'BEGIN { print a / b }')" \
      "$(awk -v a="$mine" -v b="$was" 'BEGIN { print a / b }')"
  fi
  rm -f "$work"/*.s "$work"/*.kib
}

# makeTree DIR FILES MIN MAX: FILES files of random bytes, MIN to MAX bytes
# each (seeded: the same tree every time), 1,000 to a directory; kept.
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
        d = os.path.join(root, "%03d" % (i // 1000))
        os.makedirs(d, exist_ok=True)
    fd = os.open(os.path.join(d, "f%07d" % i), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, rnd.randbytes(rnd.randint(lo, hi)))
    os.close(fd)
PY
  touch "$1/.done"
}

warm() { find "$1" -type f -print0 | xargs -0 cat >/dev/null; }

# The database every run starts from (copied afresh before each run, so no
# run sees the storages of the runs before it): the tree scanned, a storage.
home0="$work/home0"
home="$work/home"
startHome() {
  rm -rf "$home"
  cp -a "$home0" "$home"
}

# The runs, as the user types them.
restoreRun() { printf '1\n\n' | HOME="$home" "$1" -r "$2" "" "$3"; }
backupRun() { printf '\n' | HOME="$home" "$1" --backup "$2" --size 2G; }
copyPeer() { cp -a "$1" "$2" && sync; }
backupPeer() { cp -r "$1" "$2" && sync && find "$2" -type f -print0 | xargs -0 sha1sum >/dev/null; }
export home
export -f restoreRun backupRun copyPeer backupPeer

echo "gravenmoor: $bin${baseline:+; baseline: $baseline}; runs: $runs; load $(load)"

for t in $trees; do
  tree="$base/gvm-engines-$t"
  if [ "$t" = a ]; then
    # 1 to 214,748 bytes, 107,374 on average.
    makeTree "$tree" 10000 1 214748
  else
    makeTree "$tree" 20000 1024 8192
  fi
  warm "$tree"
  rm -rf "$home0" "$tree/.gvm-id"
  mkdir -p "$home0"
  printf '1\n\n' | HOME="$home0" "$bin" --scan "$tree" >/dev/null 2>&1
  sid=$(cat "$tree/.gvm-id")
  out="$work/out"
  for ((k = 0; k < runs; k++)); do
    fresh "$out"
    timed peer copyPeer "$tree" "$out"
    fresh "$out"
    startHome
    timed mine restoreRun "$bin" "$sid" "$out"
    [ "$(find "$out" -type f | wc -l)" -ge "$(find "$tree" -type f ! -name .gvm-id ! -name .done | wc -l)" ] ||
      { echo "($t) restore: files missing" >&2; exit 1; }
    if [ -n "$baseline" ]; then
      fresh "$out"
      startHome
      timed base restoreRun "$baseline" "$sid" "$out"
    fi
  done
  report "($t) restore" "cp -a + sync" 1.5
  for ((k = 0; k < runs; k++)); do
    fresh "$out"
    timed peer backupPeer "$tree" "$out"
    fresh "$out"
    startHome
    timed mine backupRun "$bin" "$out"
    if [ -n "$baseline" ]; then
      fresh "$out"
      startHome
      timed base backupRun "$baseline" "$out"
    fi
  done
  report "($t) backup" "cp -r + sync + sha1sum" 1.3
  fresh "$out"
  rm -f "$tree/.gvm-id"
done
echo "load at the end: $(load)"
