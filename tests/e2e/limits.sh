#!/usr/bin/env bash
# End-to-end: restores and backups under a low limit of open descriptors
# (prlimit --nofile) do every file, as at the usual limit: the copies
# written ahead take only the descriptors the limit leaves room for.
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

for n in 32 64; do
  status=0
  printf '1\n\n' | prlimit --nofile=$n "$bin" -r "$sid" "" "rr$n" >"out$n" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "restore at $n descriptors: exit status $status: $(grep -m3 Warning "out$n")"
  diff -r -x .gvm-id t "rr$n" >/dev/null || fail "restore at $n descriptors: not every file restored"

  status=0
  printf '\n' | prlimit --nofile=$n "$bin" --size 1G -b "bk$n" >"out$n" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "backup at $n descriptors: exit status $status: $(grep -m3 Warning "out$n")"
  # Every content, the source's identity file among them.
  copies=$(find "bk$n" -type f ! -name .gvm-id | wc -l)
  [ "$copies" = 3001 ] || fail "backup at $n descriptors: $copies copies"
done

finish
