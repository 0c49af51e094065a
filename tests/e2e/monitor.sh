#!/usr/bin/env bash
# End-to-end: the monitoring endpoint ("--monitor"), fetched with curl while
# the command it runs beside waits for an answer; the start line; the
# warning for a port that is taken. tests/e2e/lib.sh has the harness.
source "$(dirname "$0")/lib.sh"

"$bin" >/dev/null

# A scan of a new tree waits at the storage question, so the endpoint is up
# while we fetch from it.
port=$(freePort)
mkdir -p "$work/tree"
mkfifo "$work/answers"
"$bin" --monitor="$port" -a "$work/tree" <"$work/answers" >"$work/out" 2>/dev/null &
pid=$!
exec 3>"$work/answers"
for _ in $(seq 100); do
  grep -q '^Create one' "$work/out" 2>/dev/null && break
  sleep 0.1
done
[ "$(head -1 "$work/out")" = "Started server on http://127.0.0.1:$port" ] ||
  fail "monitor: start line $(head -1 "$work/out")"

json=$(curl -sf "http://127.0.0.1:$port/") || fail "monitor: no JSON at /"
python3 - "$json" <<'PY' || fail "monitor: JSON at /: $json"
import json, sys
m = json.loads(sys.argv[1])
names = ["process_uptime_seconds", "process_resident_memory_bytes",
         "process_cpu_user_seconds_total", "process_cpu_system_seconds_total",
         "process_open_fds"]
assert list(m) == names, list(m)
assert all(isinstance(m[n], (int, float)) and m[n] >= 0 for n in names)
assert m["process_resident_memory_bytes"] > 0
PY
text=$(curl -sf "http://127.0.0.1:$port/metrics") || fail "monitor: no text at /metrics"
grep -q '^# TYPE process_open_fds gauge$' <<<"$text" &&
  grep -Eq '^process_resident_memory_bytes [0-9.e+]+$' <<<"$text" ||
  fail "monitor: exposition text: $text"
# Only on the loopback interface.
if command -v ss >/dev/null; then
  listening=$(ss -Hltn "sport = :$port" | awk '{print $4}')
  [ "$listening" = "127.0.0.1:$port" ] || fail "monitor: listening on $listening"
fi

# Idle connections do not hold a request up: 40 that send nothing, then a
# request answered within a second.
python3 - "$port" <<'PY' || fail "monitor: a request behind idle connections"
import socket, sys, time
port = int(sys.argv[1])
idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(40)]
time.sleep(0.2)
start = time.monotonic()
answer = b""
try:
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        while chunk := s.recv(65536):
            answer += chunk
except OSError as e:
    answer += repr(e).encode()
took = time.monotonic() - start
for s in idle:
    s.close()
if not answer.startswith(b"HTTP/1.1 200") or took > 1:
    print("answered after %.1f s: %r" % (took, answer[:80]), file=sys.stderr)
    sys.exit(1)
PY

# The run stops the endpoint before it ends, but a client holding an idle
# keep-alive connection delays that end by a second at most: the server
# closes the connection, which the client sees as the end of its stream.
python3 - "$port" >"$work/held" <<'PY' &
import socket, sys
port = int(sys.argv[1])
s = socket.create_connection(("127.0.0.1", port), timeout=10)
s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
answer = s.recv(65536)
print("answered" if answer.startswith(b"HTTP/1.1 200") else "no answer: %r" % answer[:80],
      flush=True)
try:
    while s.recv(65536):
        pass
    print("closed")
except OSError as e:
    print("still open: %r" % e)
PY
holder=$!
for _ in $(seq 100); do
  [ -s "$work/held" ] && break
  sleep 0.05
done
[ "$(head -1 "$work/held")" = answered ] || fail "monitor: kept connection: $(cat "$work/held")"
start=$(date +%s%N)
printf '1\n\n' >&3
exec 3>&-
wait "$pid" || fail "monitor: the scan ended with status $?"
took=$((($(date +%s%N) - start) / 1000000))
[ "$took" -lt 3000 ] || fail "monitor: an idle connection held the end up for $took ms"
wait "$holder"
[ "$(tail -1 "$work/held")" = closed ] || fail "monitor: kept connection: $(cat "$work/held")"
[ -s "$work/tree/.gvm-id" ] || fail "monitor: the scan did not go on"
curl -s "http://127.0.0.1:$port/" >/dev/null && fail "monitor: still serving after the run"

# Requests that keep coming while short commands end: one that does what it
# was asked (help), one that does not do all of it (extra words) and a stop
# (a command not implemented). Each run prints and exits as it does without
# the endpoint, the start line first, and nothing more on standard error:
# the endpoint's threads are stopped before the exit handlers destroy what
# they use, so a request cannot crash the end of a run.
python3 - "$bin" "$(freePort)" <<'PY' || fail "monitor: requests while runs end"
import socket, subprocess, sys, threading
binary, port = sys.argv[1], int(sys.argv[2])
stop = threading.Event()
served = [0] * 4

def client(k):
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                for _ in range(3):
                    s.sendall(b"GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n")
                    if not s.recv(65536):
                        break
                    served[k] += 1
        except OSError:
            pass

def run(words):
    try:
        r = subprocess.run([binary] + words, capture_output=True, timeout=30)
        return r.returncode, r.stdout, r.stderr
    except subprocess.TimeoutExpired:
        return "no end within 30 s", b"", b""

commands = [["--help"], ["x"], ["-q"]]
plain = [run(words) for words in commands]
start = ("Started server on http://127.0.0.1:%d\n" % port).encode()
clients = [threading.Thread(target=client, args=(k,)) for k in range(len(served))]
for c in clients:
    c.start()
wrong = []
try:
    # At least 25 rounds, and on until a request was served during them: a
    # run that opens no database is short, so under a loaded sanitizer build
    # the clients may meet no endpoint for a while.
    for n in range(400):
        if n >= 25 and sum(served) > 0:
            break
        for words, (status, out, err) in zip(commands, plain):
            got = run(["--monitor=%d" % port] + words)
            if got != (status, start + out, err):
                wrong.append((words, got[0], got[2][:600]))
        if len(wrong) >= 3:
            break
finally:
    stop.set()
    for c in clients:
        c.join()
for words, status, err in wrong[:3]:
    print("%s: status %s, standard error %r" % (words, status, err), file=sys.stderr)
if wrong or sum(served) == 0:
    print("%d runs differ; %d requests served" % (len(wrong), sum(served)), file=sys.stderr)
    sys.exit(1)
PY

# A port that is taken gives one warning and the command goes on (here help,
# which refuses its word and so ends with status 1).
python3 - "$bin" <<'PY' || fail "monitor on a taken port"
import socket, subprocess, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
port = s.getsockname()[1]
r = subprocess.run([sys.argv[1], "--monitor=%d" % port, "x"], capture_output=True, text=True)
want = ("Warning: monitoring endpoint: cannot listen on 127.0.0.1:%d: Address already in use\n"
        "Extra arguments: x\n" % port)
if r.returncode != 1 or r.stdout != want or r.stderr:
    print(r, file=sys.stderr)
    sys.exit(1)
PY

finish
