#!/usr/bin/env bash
# End-to-end: the interactive shell on a pipe (one command per line, no
# prompt), as a script would drive it: its lines, its answers to the
# questions of a scan, its sessions in the database, its parse errors.
# tests/e2e/lib.sh has the harness.
#
#   tests/e2e/shell.sh BINARY                    run the cases
#   GVM_E2E_UPDATE=1 tests/e2e/shell.sh BINARY   rewrite the expected files
source "$(dirname "$0")/lib.sh"

db="$HOME/.gvm/db.gvm"
mkdir -p "$HOME/.gvm"
env=e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0
printf '%s' "$env" >"$HOME/.gvm/env-id"
maskValue env "$env"

# A local tree: names with blanks, a dangling link and a link loop.
tree="$work/tree"
mkdir -p "$tree/some/dir" "$tree/other"
printf 'one' >"$tree/some/a b"
printf 'two' >"$tree/some/f 1"
printf 'three' >"$tree/other/gone"
ln -s "$tree/nowhere" "$tree/some/dangling"
ln -s "$tree/other" "$tree/other/loop"

sessions() { "$bin" -s sessions | grep -c . || true; }

# No command: nothing printed, nothing appended (the database is made).
check shell-empty -i
[ -e "$db" ] || fail "shell-empty: no database made"
[ "$(sessions)" = 0 ] || fail "shell-empty: a session was appended"

# A scan whose questions take the next lines of the script, then the
# coverage; "quit" appends the session.
input="scan $tree
1
photos
show coverage
quit
never read
" check shell-scan -i
sid=$(cat "$tree/.gvm-id" 2>/dev/null)
[[ $sid =~ ^[0-9a-f]{32}$ ]] || fail "shell-scan: no storage identity made"
maskId sid "$sid"
[ "$(sessions)" = 1 ] || fail "shell-scan: $(sessions) sessions, expected 1"

# A file removed, a second scan; the storage id completed from a prefix.
rm "$tree/other/gone"
input="scan $tree
show coverage
cs ${sid:0:4}
cs zz
cs
cs -
ct *
ct 2016-12-12T00:00:00
ct latest
cd some
cd /
cs
cd some
cd nosuch
info --env
set verbosity 0
set rescan true
" check shell-navigation -i
[ "$(sessions)" = 2 ] || fail "shell-navigation: $(sessions) sessions, expected 2"

# Lines the grammar refuses: each reported, the shell goes on; an empty
# line runs nothing, a line of blanks is parsed.
input="frobnicate

   
ls a b
ct *
ct 2016-12-12T00:00:00
restore --track a b
symlink a b
scan
cs a b
set verbosity loud
backup -s 12q x
info --fid
label --storage
quit
" check shell-parse-errors -i
[ "$(sessions)" = 2 ] || fail "shell-parse-errors: a session was appended"

# Sessions end at commit, then at every line; quit and end of input end
# the shell. Only sessions that recorded something are appended.
input="label --storage $sid first
commit
label --storage $sid second

label --storage $sid third
" check shell-commit -i
[ "$(sessions)" = 5 ] || fail "shell-commit: $(sessions) sessions, expected 5"
check shell-commit-storages -s storages

# Words after -i are refused before anything runs.
check shell-extra -i x

finish
