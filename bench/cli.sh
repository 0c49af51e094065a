#!/usr/bin/env bash
# Times the built binary as a user runs it, on a generated tree of 10,000
# files of 1 GiB in all (100 to a directory; page cache warm), beside
# `find DIR -type f -print0 | xargs -0 openssl sha1` in the same run: the
# first scan, an unchanged rescan, "show coverage", a backup of everything
# into a fresh directory, and the backup check (sizes, then contents).
#
#   bench/cli.sh [BINARY]    (default build/release/gravenmoor)
#
# Environment: GVM_BENCH_FILES (10000) and GVM_BENCH_BYTES (1073741824)
# change the tree; GVM_BENCH_DIR (/tmp) is where it is made. Everything
# generated is deleted at the end.
set -euo pipefail

bin=$(realpath "${1:-build/release/gravenmoor}")
files=${GVM_BENCH_FILES:-10000}
bytes=${GVM_BENCH_BYTES:-1073741824}
dir=$(mktemp -d "${GVM_BENCH_DIR:-/tmp}/gvm-bench.XXXXXXXX")
trap 'rm -rf "$dir"' EXIT
export HOME="$dir/home"
mkdir -p "$HOME"
tree="$dir/tree"

echo "generating $files files, $bytes bytes, in $tree" >&2
python3 - "$tree" "$files" "$bytes" <<'PY'
import os, sys
root, n, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
size, extra = divmod(total, n)
for i in range(n):
    # 100 files to a directory, in ten directories of ten
    d = os.path.join(root, "%d" % (i // 1000), "%d" % (i // 100 % 10))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%05d.dat" % i), "wb") as f:
        f.write(os.urandom(size + (1 if i < extra else 0)))
PY
# Warm the page cache.
find "$tree" -type f -print0 | xargs -0 cat >/dev/null

now() { date +%s.%N; }
# timed LABEL COMMAND...: runs the command (standard output and the status
# line dropped) and prints the seconds it took.
declare -A seconds
timed() {
  local label=$1 start end
  shift
  start=$(now)
  "$@" >/dev/null 2>"$dir/err" || {
    echo "$label failed:" >&2
    cat "$dir/err" >&2
    exit 1
  }
  end=$(now)
  seconds[$label]=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  printf '%-22s %8.3f s\n' "$label" "${seconds[$label]}"
}
sha1All() { find "$tree" -type f -print0 | xargs -0 openssl sha1; }
answer() { printf "$1" | "${@:2}"; }

timed "openssl sha1" sha1All
timed "first scan" answer '1\n\n' "$bin" --scan "$tree"
timed "openssl sha1 (again)" sha1All
timed "unchanged rescan" "$bin" --scan "$tree"
timed "show coverage" "$bin" --show coverage
timed "backup" answer '\n' "$bin" --backup "$dir/backup" --size 2G
timed "check-backup" "$bin" --check-backup "$dir/backup"
timed "check-backup -R" "$bin" -R --check-backup "$dir/backup"

copies=$(find "$dir/backup" -type f ! -name .gvm-id | wc -l)
[ "$copies" -ge "$files" ] || echo "warning: the backup holds $copies copies" >&2
ratio=$(awk -v s="${seconds[first scan]}" -v a="${seconds[openssl sha1]}" \
  -v b="${seconds[openssl sha1 (again)]}" 'BEGIN { print s / (a < b ? a : b) }')
printf 'first scan / openssl sha1 (the faster run): %.3f (target 1.1)\n' "$ratio"
printf 'unchanged rescan: %.3f s (target 0.2 s); show coverage: %.3f s (target 0.1 s)\n' \
  "${seconds[unchanged rescan]}" "${seconds[show coverage]}"
