# Shared by the end-to-end scripts (sourced, with the binary as $1): a
# scratch directory holding HOME, and check(), which runs the binary as a
# user would and compares standard output, standard error and the exit
# status with tests/e2e/expected/<case>.{stdout,stderr,status}.
#
# Before comparing, both streams are masked: the scratch directory becomes
# <work>, every value given to maskValue becomes its name, other 32-digit
# identifiers become <id>, times become <time>, the log digest in a cache
# file name becomes <digest>, and the place a fatal stop was raised becomes
# "raised at ..." when it has its form: a source file named from the
# project's top ("src/..."), a line and column, and the function without
# template arguments; a place of any other form is left as it is, so it
# differs.
# The status line (carriage return, clear to end of line, text) is dropped
# from standard error, so what is compared there is the failure report.
#
# GVM_E2E_UPDATE=1 rewrites the expected files instead of comparing.
set -uo pipefail

bin=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
expected="$here/expected"
# A fixed-length name, so lines cut to the status width cut alike.
work=$(mktemp -d /tmp/gvm-e2e.XXXXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
failures=0
masks=(-e "s|$work|<work>|g")

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# maskValue NAME VALUE: VALUE reads as <NAME> in the compared output.
maskValue() { masks=(-e "s|$2|<$1>|g" "${masks[@]}"); }

# maskId NAME ID: the identifier reads as <NAME>, and the digest of a file
# holding it (an identity file is scanned like any file) as <NAME-file>.
maskId() {
  maskValue "$1-file" "$(printf '%s' "$2" | sha1sum | cut -c1-40)"
  maskValue "$1" "$2"
}

mask() {
  sed -E "${masks[@]}" \
    -e 's/\b[0-9a-f]{32}\b/<id>/g' \
    -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}/<time>/g' \
    -e 's/(fact_ts = )[0-9]+/\1<ts>/g' \
    -e 's/(cache_[bs]-[A-Za-z0-9_]*\.)[0-9a-f]{12}/\1<digest>/g' \
    -e 's/^  raised at src\/[A-Za-z0-9_/]+\.[ch]pp:[0-9]+:[0-9]+ in [^[]+$/  raised at .../'
}

dropStatusLine() { tr '\r' '\n' | grep -av $'^\e\\[K' | grep -av '^$'; }

# underLimit BYTES COMMAND...: runs the command with its file-size limit at
# BYTES, its standard output and error passed on through pipes (which the
# limit does not cover), and its exit status (128 + the signal that ended it).
underLimit() {
  python3 -c '
import resource, subprocess, sys
limit = int(sys.argv[1])
hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
run = subprocess.run(sys.argv[2:], capture_output=True,
    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard)))
sys.stdout.buffer.write(run.stdout)
sys.stderr.buffer.write(run.stderr)
sys.exit(run.returncode if run.returncode >= 0 else 128 - run.returncode)' "$@"
}

# [input=TEXT | inputFile=FILE] [sorted=1] [limit=BYTES] check NAME WORD...:
# runs the binary on the words with TEXT (default none), or the bytes of FILE
# (which a variable cannot hold: NUL), on standard input and compares; with
# sorted=1 the lines of standard output are compared in sorted order (for
# output ordered by random identifiers); with limit, the binary runs under
# that file-size limit.
check() {
  local name=$1
  shift
  local status=0
  feed() { if [ -n "${inputFile:-}" ]; then cat "$inputFile"; else printf '%s' "${input:-}"; fi; }
  if [ -n "${limit:-}" ]; then
    feed | underLimit "$limit" "$bin" "$@" >"$work/out" 2>"$work/err" || status=$?
  else
    feed | "$bin" "$@" >"$work/out" 2>"$work/err" || status=$?
  fi
  if [ "${sorted:-}" = 1 ]; then
    mask <"$work/out" | LC_ALL=C sort >"$work/out.masked"
  else
    mask <"$work/out" >"$work/out.masked"
  fi
  dropStatusLine <"$work/err" | mask >"$work/err.masked"
  if [ "${GVM_E2E_UPDATE:-}" = 1 ]; then
    cp "$work/out.masked" "$expected/$name.stdout"
    cp "$work/err.masked" "$expected/$name.stderr"
    echo "$status" >"$expected/$name.status"
    return
  fi
  cmp -s "$work/out.masked" "$expected/$name.stdout" ||
    fail "$name: standard output differs: $(diff "$expected/$name.stdout" "$work/out.masked" | head -5)"
  cmp -s "$work/err.masked" "$expected/$name.stderr" ||
    fail "$name: standard error differs: $(diff "$expected/$name.stderr" "$work/err.masked" | head -5)"
  [ "$status" = "$(cat "$expected/$name.status")" ] ||
    fail "$name: exit status $status, expected $(cat "$expected/$name.status")"
}

# unchanged NAME FILE COPY: FILE still holds what COPY holds.
unchanged() { cmp -s "$2" "$3" || fail "$1: $2 changed"; }

# A free port on the loopback interface.
freePort() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures end-to-end check(s) failed" >&2
    exit 1
  fi
  echo "all end-to-end checks passed"
}
