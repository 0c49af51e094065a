#!/usr/bin/env bash
# End-to-end: bad input stops the run with a clear message and exit status
# 1, and leaves the database as it was: a missing or damaged database,
# paths that do not exist, numbers that do not read. tests/e2e/lib.sh has
# the harness.
#
#   tests/e2e/badinput.sh BINARY                    run the cases
#   GVM_E2E_UPDATE=1 tests/e2e/badinput.sh BINARY   rewrite the expected files
source "$(dirname "$0")/lib.sh"

"$bin" >/dev/null
db="$HOME/.gvm/db.gvm"
tree="$work/tree"
mkdir -p "$tree"
printf 'one' >"$tree/one"
printf '1\n\n' | "$bin" -a "$tree" >/dev/null 2>&1 || fail "set-up scan"
maskValue env "$(cat "$HOME/.gvm/env-id")"
maskId sid "$(cat "$tree/.gvm-id")"
cp "$db" "$work/db.copy"

# A missing database: the readers stop and make none.
check missing-db-coverage -s coverage --db "$work/none.gvm"
check missing-db-sessions -s sessions --db "$work/none.gvm"
check missing-db-dump -d --db "$work/none.gvm"
check missing-db-backup -b "$work/bk" --db "$work/none.gvm"
[ ! -e "$work/none.gvm" ] && [ ! -e "$work/bk" ] || fail "a missing database was made"
check db-is-a-directory -s stats --db "$work"
# A name that is not UTF-8 is reported with its own bytes.
check missing-db-raw-name -s coverage --db "$work/$(printf 'n\xff')"
# The directory of the database does not exist: the scan cannot make it.
check db-in-missing-directory -a "$tree" --db "$work/no/db.gvm"

# Damaged databases: a header, an operation, an identifier.
damage() { # damage NAME OFFSET BYTES: a copy of the database with BYTES at OFFSET
  cp "$db" "$work/$1.gvm"
  printf "$3" | dd of="$work/$1.gvm" bs=1 seek="$2" conv=notrunc status=none
  cp "$work/$1.gvm" "$work/$1.copy"
}
damage header 0 'X'
check damaged-header-coverage -s coverage --db "$work/header.gvm"
check damaged-header-scan -a "$tree" --db "$work/header.gvm"
check damaged-header-sessions -s sessions --db "$work/header.gvm"
# The commands that read logs by name say in which one the damage is.
check damaged-header-merge -m "$work/header.gvm" "$work/merged-damaged.gvm"
check damaged-header-slice --slice x "$work/sliced-damaged.gvm" --db "$work/header.gvm"
check damaged-header-truncate --truncate 1 "$work/header.gvm" "$work/cut-damaged.gvm"
unchanged damaged-header "$work/header.gvm" "$work/header.copy"
# A last session cut between two operations (a run killed while it
# appended: here before its EndSession) is read with the warning.
head -c -1 "$db" >"$work/cut.gvm"
check cut-between-operations-coverage -s coverage --db "$work/cut.gvm"
# A file that is no database at all: named, in one line.
printf 'holiday photo\n' >"$work/photo.jpg"
check not-a-database-coverage -s coverage --db "$work/photo.jpg"
check not-a-database-dump -d --db "$work/photo.jpg"
damage id 40 '\xff\xff'
check damaged-id-dump -d --db "$work/id.gvm"
check damaged-id-backup -b "$work/bk" --db "$work/id.gvm"
unchanged damaged-id "$work/id.gvm" "$work/id.copy"
[ ! -e "$work/bk" ] || fail "a backup from a damaged database"
body=$(($(stat -c %s "$db") - 10))
damage body "$body" '\x7e'
check damaged-body-facts -f --db "$work/body.gvm"
check damaged-body-scan -a "$tree" --db "$work/body.gvm"
unchanged damaged-body "$work/body.gvm" "$work/body.copy"

# Paths that do not exist.
check truncate-missing-input --truncate 1 "$work/none.gvm" "$work/out.gvm"
check merge-missing-input -m "$db" "$work/none.gvm" "$work/out.gvm"
[ ! -e "$work/out.gvm" ] || fail "an output from a missing input"
check restore-below-a-file -r "$(cat "$tree/.gvm-id")" "" "$tree/one/restored"

# Numbers that do not read; each stops before anything is read or written.
check bad-priority-scan -a "$tree" -p high
check bad-size-backup -b "$work/bk" --size=lots
check bad-count-truncate --truncate ten "$work/out.gvm"
check bad-port-monitor --monitor=http -s stats
# Numbers outside 64 bits are refused, never wrapped (2^64 + 1 would be 1).
check priority-out-of-range -a "$tree" -p 18446744073709551617
check count-out-of-range-truncate --truncate 18446744073709551617 "$work/out.gvm"
check size-out-of-range-backup -b "$work/bk" -S 18446744073709551617
[ ! -e "$work/out.gvm" ] && [ ! -e "$work/bk" ] || fail "a bad number made a file"
check port-out-of-range --monitor=18446744073709551616 -s stats

# A write past the file-size limit fails and is reported; the append is
# cut back, so the database keeps its bytes (the final check below).
for k in $(seq 40); do printf 'file %d' "$k" >"$tree/f$k"; done
limit=$(($(stat -c %s "$db") + 100)) check file-size-limit-scan -a "$tree"

unchanged "bad input" "$db" "$work/db.copy"
finish
