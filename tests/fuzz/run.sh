#!/usr/bin/env bash
# Runs every fuzz target of a GVM_FUZZ build ("make fuzz" calls it).
#   run.sh <fuzz build directory> [target...]   (default: every target)
# Environment:
#   FUZZ_SECONDS     seconds per target (default 600)
#   FUZZ_JOBS        targets run at the same time (default 4)
#   FUZZ_KEEP_GOING  1: go on after a crash, collecting every crashing input
#                    (libFuzzer's fork mode) instead of stopping the target
# Each target fuzzes from its seeds and the reproducers under
# tests/fuzz/crashes/<target>; new inputs go to <build>/fuzz-runs/corpus/
# <target>, crashing ones to <build>/fuzz-runs/artifacts/<target>/, the log
# to <build>/fuzz-runs/<target>.log. Ends with a line per target and a
# non-zero status when any target failed.
set -euo pipefail

build=${1:?usage: run.sh <fuzz build directory> [target...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/tests/fuzz
out=$build/fuzz-runs
export GVM_FUZZ_BIN=$bin GVM_FUZZ_OUT=$out GVM_FUZZ_SRC=$here
export GVM_FUZZ_SECONDS=${FUZZ_SECONDS:-600} GVM_FUZZ_KEEP_GOING=${FUZZ_KEEP_GOING:-0}
jobs=${FUZZ_JOBS:-4}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$bin/targets.txt"
fi
mkdir -p "$out"
# Stack traces name functions and lines only with the symbolizer of the
# same LLVM as the sanitizer runtime.
[ -x /usr/lib/llvm-19/bin/llvm-symbolizer ] && export PATH=/usr/lib/llvm-19/bin:$PATH

run_one() {
  local name=$1
  local corpus=$GVM_FUZZ_OUT/corpus/$name artifacts=$GVM_FUZZ_OUT/artifacts/$name/
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  local inputs=("$corpus" "$GVM_FUZZ_BIN/seeds/$name")
  [ -d "$GVM_FUZZ_SRC/crashes/$name" ] && inputs+=("$GVM_FUZZ_SRC/crashes/$name")
  local mode=()
  [ "$GVM_FUZZ_KEEP_GOING" = 1 ] && mode=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  # A decoder that takes more than 10 s over one input of a few KiB hangs;
  # one that asks for more than 512 MiB at once reserves from a count.
  if "$GVM_FUZZ_BIN/fuzz_$name" "${mode[@]}" -max_total_time="$GVM_FUZZ_SECONDS" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "${inputs[@]}" > "$GVM_FUZZ_OUT/$name.log" 2>&1; then
    echo "$name ok"
  else
    echo "$name FAILED"
  fi
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} \
  > "$out/status.txt"

failed=0
for name in "${targets[@]}"; do
  log=$out/$name.log
  # The count of inputs run: the final stats, or in fork mode the last
  # progress line.
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
  status=$(grep "^$name " "$out/status.txt" | cut -d' ' -f2 || true)
  crashes=$(find "$out/artifacts/$name" -type f | wc -l)
  # In fork mode libFuzzer ends well after a crash: the inputs tell.
  [ "$crashes" -eq 0 ] || status=FAILED
  printf '%-36s %-7s %12s inputs  %s artifacts\n' "$name" "$status" "${runs:-?}" "$crashes"
  [ "$status" = ok ] && [ "$crashes" -eq 0 ] || failed=1
done
exit $failed
