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

# No command: nothing printed, nothing appended, and no database made.
check shell-empty -i
[ ! -e "$db" ] || fail "shell-empty: a database was made"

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
# The identity is random, and so is its identity file's digest: one that
# begins with the byte of a content's digest in the tree makes that
# content's shortest known prefix a byte longer, and the sessions that name
# it are longer. Such a draw starts the run again.
first() { sha1sum | cut -c1-2; }
case $(first <"$tree/.gvm-id") in
"$(printf one | first)" | "$(printf two | first)" | "$(printf three | first)")
  attempt=${GVM_E2E_ATTEMPT:-1}
  if [ "$attempt" -lt 5 ]; then
    rm -rf "$work"
    GVM_E2E_ATTEMPT=$((attempt + 1)) exec bash "$0" "$@"
  fi
  fail "shell-scan: $attempt identities in a row share a digest's first byte with a content"
  ;;
esac
[ "$(sessions)" = 1 ] || fail "shell-scan: $(sessions) sessions, expected 1"

# A file removed, a second scan; the storage id completed from a prefix.
rm "$tree/other/gone"
sleep 1.1 # the second scan at a later second than the first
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

# A line beyond the limit is refused unparsed and the shell goes on; a
# size beyond 64 bits is reported as such.
input="$(printf 'ls %070000d' 0)
backup -s 99999999999999999999 d
show settings
quit
" check shell-long-line -i
[ "$(sessions)" = 2 ] || fail "shell-long-line: a session was appended"

# Sessions end at commit, then at every line; quit and end of input end
# the shell. Only sessions that recorded something are appended.
input="label --storage $sid first
commit
label --storage $sid second

label --storage $sid third
" check shell-commit -i
[ "$(sessions)" = 5 ] || fail "shell-commit: $(sessions) sessions, expected 5"
check shell-commit-storages -s storages

# The other commands, locally and inside the storage, from the tree (the
# shell's local directory is the working directory). Local listings come in
# the order of the directory read, so that case is compared sorted. Scan
# times and the shortened storage id are masked.
cd "$tree" || exit 1
mkdir -p "$work/dest"
maskValue sid6 "${sid:0:6}[.][.][.]"
maskValue scantime '@1[0-9]{9}'
fid=$(printf 'one' | sha1sum | cut -c1-8)
input="ls
ls some
ls nosuch
show stats
show settings
show storages
show unreachable
info --file some/a\\ b
info --file nosuch
info --fid $fid
info --storage $sid
info --env $env
quit
" sorted=1 check shell-commands-local -i
# The sizes depend on the layout of the knowledge: their form only.
printf 'show knowledgeSize\n' | "$bin" -i 2>/dev/null | grep -qE '^\("k3",[0-9]+\)$' ||
  fail "show knowledgeSize: no size of the knowledge"

# Inside the storage: the reports first, while it is the only storage
# (the debug dump draws every storage's tree), then the commands that make
# storages of their own, their questions answered by the next lines.
input="cs ${sid:0:6}
ls
ls some
cd some
ls
info --file a\\ b
info --storage
debug
ct *
ls /other
ct 2000-01-01T00:00:00
ls /
ct latest
restore --track /some $work/dest/tracked
1
restored
restore --notrack /some $work/dest/untracked
restore --notrack /nosuch $work/dest/typo
symlink /nosuch $work/dest/typo
symlink /some $work/dest/links
backup /some $work/dest/storage-backup
storage backup
quit
" check shell-commands-storage -i
[ -L "$work/dest/links/a b" ] || fail "shell-commands-storage: no links made"
[ ! -e "$work/dest/typo" ] || fail "shell-commands-storage: a restore of nothing made its destination"

# The local backups: of a path inside the storage, and by size.
input="backup some/a\\ b $work/dest/local-backup
local backup
backup -s 1M $work/dest/sized
sized backup
quit
" check shell-backups-local -i

# A session shows in show sessions once it has ended.
input="label --storage $sid fourth
show sessions
commit
show sessions
" check shell-sessions -i

# An append that fails at commit (here past the file-size limit) is one
# line; the shell goes on with the session in hand, and the failure at quit
# ends it with status 1. The file keeps its bytes.
cp "$db" "$work/db.before"
input="label --storage $sid lost
commit
info --storage $sid
quit
" limit=$(($(stat -c %s "$db") + 10)) check shell-commit-fails -i
unchanged shell-commit-fails "$db" "$work/db.before"

# A word holding a NUL names no local path: each command answers as for a
# missing path and the shell goes on; its session is appended at quit.
printf 'label --storage %s kept\nls a\0b\ncd a\0b\ninfo --file a\0b\nscan a\0b\nbackup -s 1M a\0b\ncs %s\nrestore --track / a\0b\nrestore --notrack / a\0b\nsymlink / a\0b\nquit\n' \
  "$sid" "${sid:0:6}" >"$work/nul-input"
inputFile="$work/nul-input" check shell-nul-path -i
"$bin" -s storages | grep -q '"kept"' || fail "shell-nul-path: the session was not appended"
[ -z "$(find "$tree" -name 'a*b' -newer "$work/nul-input")" ] || fail "shell-nul-path: a file was made"

# The end of input at each question a shell command asks fails that
# command alone, with one line: it records and makes nothing, the commands
# before it are appended, and the exit status is 1. At the command line the
# same question stops the run, as ever, making nothing.
loose="$work/loose"
mkdir -p "$loose" "$work/loose2"
printf 'l' >"$loose/f"
printf 'm' >"$work/loose2/f"
ended="Error: the input ended at a question; the command recorded nothing"
keptNote=", and the storage identity file $loose/.gvm-id it set up is kept, without the label"
# atQuestion NAME KEPT LINE...: the shell given a label line, then the lines
# (the command and the answers it is given), its input ending there.
atQuestion() {
  local name=$1 kept=$2
  shift 2
  local before status=0
  before=$(sessions)
  printf '%s\n' "label --storage $sid eoq-$name" "$@" | "$bin" -i >"$work/out" 2>"$work/err" ||
    status=$?
  [ "$status" = 1 ] || fail "eoq-$name: exit status $status"
  local want="$ended"
  [ -n "$kept" ] && want="$ended$keptNote"
  want="$want (<stdin>: hGetLine: end of file)"
  [ "$(tail -n 1 "$work/out")" = "$want" ] || fail "eoq-$name: last line $(tail -n 1 "$work/out")"
  [ "$(dropStatusLine <"$work/err")" = "" ] || fail "eoq-$name: $(dropStatusLine <"$work/err")"
  [ "$(sessions)" = $((before + 1)) ] || fail "eoq-$name: $(($(sessions) - before)) sessions appended"
  "$bin" -s storages | grep -q "\"eoq-$name\"" || fail "eoq-$name: the label before was lost"
  ! "$bin" -s storages | grep -q loose || fail "eoq-$name: a label of the failed command recorded"
  [ -n "$kept" ] || [ ! -e "$loose/.gvm-id" ] || fail "eoq-$name: a storage set up"
  [ ! -e "$work/loose2/.gvm-id" ] && [ ! -e "$work/qdest" ] || fail "eoq-$name: something made"
  rm -f "$loose/.gvm-id"
}
atQuestion scan-choice "" "scan $loose"
atQuestion scan-label "" "scan $loose" 1
atQuestion scan-asked-again "" "scan $loose" 9
atQuestion scan-later-root kept "scan $loose $work/loose2" 1 ""
atQuestion backup-size "" "backup -s 1M $work/qdest"
atQuestion backup-local "" "backup $tree/some/a\\ b $work/qdest"
atQuestion backup-storage "" "cs ${sid:0:6}" "backup /some $work/qdest"
atQuestion restore-choice "" "cs ${sid:0:6}" "restore --track /some $work/qdest"
atQuestion restore-label "" "cs ${sid:0:6}" "restore --track /some $work/qdest" 1
# cliAtQuestion NAME ANSWERS WORD...: the command line, its input ending
# after the answers.
cliAtQuestion() {
  local name=$1 answers=$2 status=0
  shift 2
  cp "$db" "$work/db.before"
  printf '%b' "$answers" | "$bin" "$@" >/dev/null 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "eoq-cli-$name: exit status $status"
  [ "$(dropStatusLine <"$work/err")" = "gravenmoor: <stdin>: hGetLine: end of file" ] ||
    fail "eoq-cli-$name: $(dropStatusLine <"$work/err")"
  unchanged "eoq-cli-$name" "$db" "$work/db.before"
  [ ! -e "$loose/.gvm-id" ] && [ ! -e "$work/qdest" ] || fail "eoq-cli-$name: something made"
}
cliAtQuestion scan-choice "" --scan "$loose"
cliAtQuestion scan-label "1\n" --scan "$loose"
cliAtQuestion backup "" --size 1M -b "$work/qdest"
cliAtQuestion restore "" -r "$sid" some "$work/qdest"
rm -rf "$work/qdest"

# Words after -i are refused before anything runs.
check shell-extra -i x

# A shell fed from a FIFO (a script, a service manager) that gets a hangup
# or SIGTERM while it waits for its next line ends as at the end of its
# input: the session in hand is appended, then it ends by the signal. During
# a command (a scan waiting for its answer) the signal keeps its default
# action, and the session is lost. SIGINT is not the pipe's: it keeps its
# action. A signal that the shell's starter ignored or blocked stays so: the
# shell goes on to its next line.
fifo="$work/fifo"
mkfifo "$fifo"
# inheriting HOW SIGNAL COMMAND...: becomes the command (it keeps the
# process), with SIGINT, SIGHUP and SIGTERM at their default actions and
# unblocked (a script's background job has SIGINT ignored), but SIGNAL as
# HOW says: default, ignored or blocked.
inheriting() {
  exec python3 -c '
import os, signal, sys
how, sig = sys.argv[1], getattr(signal, "SIG" + sys.argv[2])
taken = {signal.SIGINT, signal.SIGHUP, signal.SIGTERM}
for s in taken:
    signal.signal(s, signal.SIG_DFL)
signal.pthread_sigmask(signal.SIG_UNBLOCK, taken)
if how == "ignored":
    signal.signal(sig, signal.SIG_IGN)
elif how == "blocked":
    signal.pthread_sigmask(signal.SIG_BLOCK, {sig})
os.execv(sys.argv[3], sys.argv[3:])' "$@"
}
# [how=HOW] [after=LINE] shellWaitingOn SIGNAL WAIT LINE...: starts the
# shell on the FIFO (SIGNAL inherited as HOW, default by default), feeds it
# the lines, and once its main thread waits in the kernel function WAIT
# (do_sys_poll: for its next line; pipe_read: in a question) sends SIGNAL,
# then, after a moment, the line AFTER if one is given; prints the exit
# status, or "still running" when the shell has not ended 20 s later (it
# is then killed).
shellWaitingOn() {
  local sig=$1 wait=$2
  shift 2
  inheriting "${how:-default}" "$sig" "$bin" -i <"$fifo" >/dev/null 2>&1 &
  local pid=$!
  exec 3>"$fifo"
  printf '%s\n' "$@" >&3
  # The FIFO drained (its bytes read into the shell's buffer) and then that
  # wait: the lines were all taken and run (30 s at most).
  python3 -c '
import fcntl, struct, sys, termios, time
for _ in range(300):
    unread = struct.unpack("i", fcntl.ioctl(3, termios.FIONREAD, b"\0" * 4))[0]
    try:
        wchan = open("/proc/%s/wchan" % sys.argv[1]).read()
    except OSError:
        break
    if unread == 0 and sys.argv[2] in wchan:
        break
    time.sleep(0.1)' "$pid" "$wait"
  kill -s "$sig" "$pid"
  if [ -n "${after:-}" ]; then
    sleep 0.3
    kill -0 "$pid" 2>/dev/null && printf '%s\n' "$after" >&3
  fi
  local tenths=0
  while kill -0 "$pid" 2>/dev/null && [ $tenths -lt 200 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    wait "$pid"
    echo "still running 20 s after SIG$sig"
  else
    wait "$pid"
    echo "$?"
  fi
  exec 3>&-
}
for sig in INT TERM HUP; do
  for how in default ignored blocked; do
    name="shell-fifo-$sig-$how"
    before=$(sessions)
    if [ $how = default ]; then
      status=$(how=$how shellWaitingOn "$sig" do_sys_poll "scan $tree")
      want=$((128 + $(kill -l "$sig")))
      [ $sig = INT ] && added=0 || added=1
    else
      status=$(how=$how after=quit shellWaitingOn "$sig" do_sys_poll "scan $tree")
      want=0 added=1
    fi
    [ "$status" = $want ] || fail "$name: exit status $status, expected $want"
    [ "$(sessions)" = $((before + added)) ] ||
      fail "$name: $(($(sessions) - before)) sessions appended, expected $added"
  done
done
mkdir -p "$work/unset"
printf 'x' >"$work/unset/f"
before=$(sessions)
status=$(how=default shellWaitingOn TERM pipe_read "label --storage $sid kept2" "scan $work/unset")
[ "$status" = 143 ] || fail "shell-fifo-question: exit status $status"
[ "$(sessions)" = "$before" ] || fail "shell-fifo-question: a session was appended"

finish
