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
[ "$(head -1 "$work/out")" = "Started server on http://localhost:$port" ] ||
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

printf '1\n\n' >&3
exec 3>&-
wait "$pid" || fail "monitor: the scan ended with status $?"
[ -s "$work/tree/.gvm-id" ] || fail "monitor: the scan did not go on"
curl -s "http://127.0.0.1:$port/" >/dev/null && fail "monitor: still serving after the run"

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
