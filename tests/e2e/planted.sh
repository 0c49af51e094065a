#!/usr/bin/env bash
# End-to-end, as root: what another local user (nobody) plants at a
# storage identity file's name in a shared (sticky) directory decides
# nothing that root's runs record. Rows: a `.gvm-id` of nobody's holding
# the id of one of root's storages, one of nobody's in a directory nobody
# owns, one of root's, a link to a root-only one-line file, a link to
# nothing, a pipe and a directory. Columns: a scan below it, a backup into
# it, a tracked restore into a new directory below it, and the same restore
# from the shell. Each run is read by its lines and exit status, then by
# `--show storages`, `--list` and `--show coverage`, and the planted thing
# must be as it was. tests/e2e/lib.sh has the harness.
#
#   tests/e2e/planted.sh BINARY
source "$(dirname "$0")/lib.sh"

if [ "$(id -u)" != 0 ] || ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null
then
  echo "SKIP: planted identity files (needs root and setpriv to nobody)" >&2
  finish
  exit 0
fi
asNobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
# nobody must reach the shared directories below the scratch directory.
chmod 755 "$work"

# Root's storage S, scanned.
S=11112222333344445555666677778888
P=99998888777766665555444433332222 # a storage id of nobody's own
tree="$work/s"
mkdir -p "$tree"
for i in 1 2 3; do printf 'file %s' "$i" >"$tree/f$i"; done
printf '%s' "$S" >"$tree/.gvm-id"
"$bin" --scan "$tree" >/dev/null 2>&1 || fail "setup: the scan of S failed"
printf 'secret-line' >"$work/secret"
chmod 600 "$work/secret"
cp -a "$HOME/.gvm" "$work/gvm-base"

# run NAME COMMAND...: the command's lines (standard output and error, the
# status line dropped) in $work/lines and its exit status in $status; a
# run that hangs is stopped.
run() {
  local name=$1
  shift
  status=0
  timeout 120 "$@" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" != 124 ] || fail "$name: did not end"
  cat "$work/out" <(dropStatusLine <"$work/err") | sed $'s/\e\\[K//g' >"$work/lines"
}

# The reports that a run's records change.
reports() {
  "$bin" -s storages 2>/dev/null
  "$bin" -L "$S" 2>/dev/null
  "$bin" -L "$P" 2>/dev/null
  "$bin" -s coverage 2>/dev/null
}
HOME_BASE=$(reports)
BASE_S=$("$bin" -L "$S" 2>/dev/null)

# What stands at a name: its type, owner, inode, size, time and content or
# target.
signature() {
  stat -c '%F %u %i %s %Y' "$1"
  if [ -L "$1" ]; then readlink "$1"; elif [ -f "$1" ]; then cat "$1"; fi
}

rows=(another dir-owner root link-to-file link-to-nothing pipe directory)
columns=(scan backup restore shell)

for row in "${rows[@]}"; do
  for column in "${columns[@]}"; do
    case="$row/$column"
    rm -rf "$HOME/.gvm" "$work/shared"
    cp -a "$work/gvm-base" "$HOME/.gvm"
    # The shared parent: root's, sticky, writable by everyone.
    mkdir -m 1777 "$work/shared"
    place="$work/shared"
    id="$place/.gvm-id"
    taken=0
    case $row in
    another) asNobody sh -c "printf '%s' $S >'$id'" ;;
    dir-owner)
      place="$work/shared/nobodys"
      id="$place/.gvm-id"
      asNobody sh -c "mkdir '$place' && printf '%s' $P >'$id'"
      taken=1
      ;;
    root)
      printf '%s' "$P" >"$id"
      taken=1
      ;;
    link-to-file) asNobody ln -s "$work/secret" "$id" ;;
    link-to-nothing) asNobody ln -s "$work/shared/nowhere" "$id" ;;
    pipe) asNobody mkfifo "$id" ;;
    directory) asNobody mkdir "$id" ;;
    esac
    mkdir "$place/sub"
    printf 'forged' >"$place/sub/x"
    before=$(signature "$id")

    case $column in
    scan) run "$case" "$bin" --scan "$place/sub" ;;
    backup) run "$case" "$bin" --backup "$place" </dev/null ;;
    restore) run "$case" sh -c "printf '1\n\n' | '$bin' -r $S '' '$place/new'" ;;
    shell) run "$case" sh -c "printf 'cs $S\nrestore --track / $place/new\n' | '$bin' -i" ;;
    esac

    # The line that says what was not taken, and why.
    case $row in
    another) why="Storage identity file \"$id\" is owned by user 65534, neither this user, root nor its directory's owner: not taken" ;;
    link-*) why="$id: openFile: inappropriate type (is a symbolic link)" ;;
    pipe) why="$id: openFile: inappropriate type (not a regular file)" ;;
    directory) why="$id: openFile: inappropriate type (is a directory)" ;;
    *) why= ;;
    esac
    # The shell goes on after a failed command, and so ends with status 0.
    want=1
    [ "$column" != shell ] || want=0
    [ "$taken" = 0 ] || want=0
    [ "$status" = "$want" ] || fail "$case: exit status $status, expected $want: $(cat "$work/lines")"
    if [ "$taken" = 0 ]; then
      [ "$(grep -cF -- "$why" "$work/lines")" = 1 ] ||
        fail "$case: not one line saying $why: $(cat "$work/lines")"
      [ "$(reports)" = "$HOME_BASE" ] || fail "$case: records changed: $(reports)"
      [ ! -e "$place/new" ] || fail "$case: the restore made its destination"
      [ ! -e "$work/shared/nowhere" ] || fail "$case: written through the link"
    else
      ! grep -q "not taken" "$work/lines" || fail "$case: $(cat "$work/lines")"
      # The storage named there is the one recorded: P is listed, S keeps
      # its own files alone.
      "$bin" -s storages 2>/dev/null | grep -q "^$P: " || fail "$case: $P not recorded"
      [ -n "$("$bin" -L "$P" 2>/dev/null)" ] || fail "$case: nothing listed on $P"
      [ "$("$bin" -L "$S" 2>/dev/null)" = "$BASE_S" ] ||
        fail "$case: the files of $S changed"
    fi
    [ "$(signature "$id")" = "$before" ] || fail "$case: $id changed: $(signature "$id")"
    [ "$(cat "$work/secret")" = secret-line ] || fail "$case: the secret changed"
  done
done

finish
