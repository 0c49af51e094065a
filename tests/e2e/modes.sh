#!/usr/bin/env bash
# End-to-end: a copy is readable by no one whom the file it was copied from
# keeps out. As root, with the unprivileged user nobody trying to read what
# was made: sources private (0600), group-readable in root's group and in
# another (0640), public (0644), executable (0755), and a private file
# outside the tree reached through a link the tree holds; each through a
# backup, a restore from the source and a restore from the backup's copy
# (which carries the source's restriction on), read by the mode of what was
# made and whether nobody reads it. The umask still applies.
# tests/e2e/lib.sh has the harness.
#
#   tests/e2e/modes.sh BINARY
source "$(dirname "$0")/lib.sh"

cd "$work"
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  echo "SKIP: modes (needs root and setpriv)" >&2
  finish
  exit 0
fi
umask 022
chmod 755 "$work" # nobody reaches what lies below
asNobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

mkdir s outside
put() {
  printf '%s\n' "the $1 content" >"s/$1"
  chmod "$2" "s/$1"
}
put private 0600
put group 0640
put othergroup 0640
chgrp 65534 s/othergroup
put public 0644
put exec 0755
printf 'a secret outside the tree\n' >outside/secret
chmod 0600 outside/secret
ln -s "$work/outside/secret" s/link
# row:mode of a copy:whether nobody reads it
rows=(private:600:no group:640:no othergroup:600:no public:644:yes exec:644:yes link:600:no)
asNobody cat s/public >/dev/null || fail "nobody cannot read a public source"
asNobody cat s/private 2>/dev/null && fail "nobody reads a private source"

# made WHAT FILE MODE READABLE
made() {
  local got readable=no
  got=$(stat -c %a "$2")
  [ "$got" = "$3" ] || fail "$1: made $got, not $3"
  asNobody cat "$2" >/dev/null 2>&1 && readable=yes
  [ "$readable" = "$4" ] || fail "$1: nobody reads it: $readable"
}
# The copy of a content in a backup directory.
copyIn() { find "$1" -name "$(cat "$2" | sha1sum | cut -c1-40)_$(cat "$2" | wc -c)"; }

printf '1\n\n' | "$bin" --scan s >out 2>err || fail "scan: exit status $? $(head -3 err)"
sid=$(cat s/.gvm-id)
# Before any backup, the source is the only copy.
printf '1\n\n' | "$bin" -r "$sid" "" from-source >out 2>err ||
  fail "restore from the source: exit status $? $(head -3 err)"
printf '\n' | "$bin" --backup bk >out 2>err || fail "backup: exit status $? $(head -3 err)"
# A backup at a stricter umask: its copies are no more than it allows.
umask 077
printf '\n' | "$bin" --backup bk77 >out 2>err || fail "backup at umask 077: exit status $?"
umask 022
for row in "${rows[@]}"; do
  IFS=: read -r name mode readable <<<"$row"
  made "$name, restored from the source" "from-source/$name" "$mode" "$readable"
  copy=$(copyIn bk "s/$name")
  [ -n "$copy" ] || fail "$name: no copy in the backup"
  [ -n "$copy" ] && made "$name, backed up" "$copy" "$mode" "$readable"
  copy=$(copyIn bk77 "s/$name")
  [ -n "$copy" ] && made "$name, backed up at umask 077" "$copy" 600 no
done

# The tree out of reach: the backup's copies are the only ones (those made
# at umask 077, 0600 each, and the first restore's out of reach too).
mv s s.away
mv outside outside.away
mv bk77 bk77.away
mv from-source from-source.away
printf '1\n\n' | "$bin" -r "$sid" "" from-backup >out 2>err ||
  fail "restore from the backup: exit status $? $(head -3 err)"
printf '%s\n' "cs $sid" "restore --notrack / $work/shell-from-backup" | "$bin" -i >out 2>err ||
  fail "the shell's restore from the backup: exit status $? $(head -3 err)"
for row in "${rows[@]}"; do
  IFS=: read -r name mode readable <<<"$row"
  for dest in from-backup shell-from-backup; do
    made "$name, restored from the backup ($dest)" "$dest/$name" "$mode" "$readable"
    [ "$(cat "$dest/$name")" = "$(cat "s.away/$name" 2>/dev/null || cat outside.away/secret)" ] ||
      fail "$name: restored other bytes ($dest)"
  done
done

finish
