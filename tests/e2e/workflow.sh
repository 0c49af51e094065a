#!/usr/bin/env bash
# End-to-end: the tool used as a user would, on a real tree in a scratch
# HOME: a scan with the storage question answered, the reports, a backup
# and its check, a restore, and the database commands merge, slice and
# truncate. tests/e2e/lib.sh has the harness.
#
#   tests/e2e/workflow.sh BINARY                    run the cases
#   GVM_E2E_UPDATE=1 tests/e2e/workflow.sh BINARY   rewrite the expected files
source "$(dirname "$0")/lib.sh"

db="$HOME/.gvm/db.gvm"
tree="$work/photos"
mkdir -p "$tree/2016" "$tree/2017"
printf 'beach' >"$tree/2016/beach.jpg"
printf 'beach' >"$tree/2017/beach-copy.jpg"
printf 'mountain' >"$tree/2017/mountain.jpg"

# The first run that may record (a shell given no line) makes the
# environment identity; recording nothing, it makes no database.
"$bin" -i </dev/null >/dev/null
[ ! -e "$db" ] || fail "a shell that recorded nothing made the database"
maskValue env "$(cat "$HOME/.gvm/env-id")"

# The first scan sets the tree up as a storage: its root is the first
# choice, its label the answer to the second question.
input=$'1\nholiday photos\n' check scan -a "$tree"
sid=$(cat "$tree/.gvm-id" 2>/dev/null)
[[ $sid =~ ^[0-9a-f]{32}$ ]] || fail "scan: no storage identity made"
maskId sid "$sid"
# The identity is random, and so is its identity file's digest: one that
# begins with the byte of another content's digest in this session makes
# that content's shortest known prefix a byte longer, and the session's
# printed forms and length change. Such a draw starts the run again.
first() { sha1sum | cut -c1-2; }
case $(first <"$tree/.gvm-id") in
"$(printf beach | first)" | "$(printf mountain | first)")
  attempt=${GVM_E2E_ATTEMPT:-1}
  if [ "$attempt" -lt 5 ]; then
    rm -rf "$work"
    GVM_E2E_ATTEMPT=$((attempt + 1)) exec bash "$0" "$@"
  fi
  fail "scan: $attempt identities in a row share a digest's first byte with a content"
  ;;
esac

check show-sessions -s sessions
check show-coverage -s coverage
check show-stats --show=stats
check show-storages -sstorages
check list -L "${sid:0:6}"
check list-unknown -L zzz
check dump -d
check facts -f

# An unchanged rescan asks nothing and changes no report.
check rescan --scan "$tree"
check show-coverage-after-rescan -s coverage

# A new file and a removed one.
printf 'forest' >"$tree/2017/forest.jpg"
rm "$tree/2016/beach.jpg"
check scan-changes -a "$tree"
check show-coverage-after-changes -s coverage

# Backup into a fresh directory, which becomes a storage of its own; words
# after the directory are ignored.
backup="$work/backup"
input=$'\n' check backup -b "$backup" ignored words
# Every known content has a copy, the storage's identity file included;
# beside them only the identity file.
[ "$(find "$backup" -type f ! -name .gvm-id | wc -l)" = 4 ] || fail "backup: not 4 copies"
bsid=$(cat "$backup/.gvm-id" 2>/dev/null)
maskId bsid "$bsid"
check show-coverage-after-backup -s coverage
sorted=1 check show-storages-after-backup -s storages

# The check reads contents only with the rescan option: a copy damaged
# without changing its size is found only then; a shorter one always.
check check-backup --check-backup "$backup"
forest=$(find "$backup" -name "$(printf forest | sha1sum | cut -c1-40)_6")
printf 'FOREST' >"$forest"
check check-backup-damaged --cb "$backup"
check check-backup-damaged-rescan -R --cb "$backup"
printf 'f' >"$forest"
check check-backup-short --cb "$backup"
rm -f "$forest"

# Restore the 2017 folder by copy into a new directory, which becomes a
# storage of its own.
restored="$work/restored"
input=$'1\n\n' check restore -r "$sid" 2017 "$restored"
for f in beach-copy.jpg mountain.jpg forest.jpg; do
  cmp -s "$restored/$f" "$tree/2017/$f" || fail "restore: $f not restored"
done
# The backup and the restore name contents by the shortest prefix of their
# digests that no other content shares; the storages' identity files are
# contents too, with random digests, so now and then one of those prefixes
# takes a byte more: the two sessions' lengths are not compared.
saved=("${masks[@]}")
masks+=(-e '4,5s/ [0-9]+$/ <bytes>/')
check show-sessions-after-restore -s sessions
masks=("${saved[@]}")

# The database commands make new files and leave their sources alone.
cp "$db" "$work/db.copy"
check truncate --truncate 2 "$work/first-two.gvm"
check truncate-from --truncate 1 "$db" "$work/first.gvm"
check truncate-sessions-of-output -s sessions --db="$work/first-two.gvm"
cmp -s "$work/first.gvm" <(head -c "$(stat -c %s "$work/first.gvm")" "$db") ||
  fail "truncate: the first session is not the database's"
check truncate-existing --truncate 1 "$work/first.gvm"
second=$("$bin" -s sessions | sed -n 2p | cut -d' ' -f2)
check slice --slice "${second:0:8}" "$work/second.gvm"
check slice-sessions-of-output -s sessions --db "$work/second.gvm"
check slice-nothing --slice "$work/none.gvm"
[ -f "$work/none.gvm" ] && [ ! -s "$work/none.gvm" ] || fail "slice: no empty output"
check merge -m "$work/first.gvm" "$work/second.gvm" "$work/merged.gvm"
check merge-sessions-of-output -s sessions --db "$work/merged.gvm"
check merge-existing -m "$work/first.gvm" "$work/merged.gvm"
unchanged "database commands" "$db" "$work/db.copy"

finish
