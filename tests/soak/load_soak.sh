#!/usr/bin/env bash
# Load soak: corre-scores (release build, SQLite store, rate limit off, SERVICE_THREADS serving
# threads) under wrk (WRK_THREADS threads) for SECONDS at CONNECTIONS connections with the mixed
# read/write load of load_mix.lua. Its resident memory (VmRSS
# of the whole process, every thread) is sampled once a second. At the end the store must hold
# one row per distinct body that was posted (less at most one per connection for the requests still
# open when wrk stopped) and no run twice.
#
#   tests/soak/load_soak.sh [SECONDS] [CONNECTIONS] [WRK_THREADS] [SERVICE_THREADS] [BODIES]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
connections=${2:-64}
threads=${3:-2}
service_threads=${4:-2}
bodies=${5:-1200000}
bin=${CORRE_SOAK_BUILD:-build/release}/apps/corre-scores/corre-scores

work=$(mktemp -d /tmp/corre-load-soak.XXXXXX)
service=""
sampler=""
cleanup() {
  [ -n "$sampler" ] && kill "$sampler" 2>/dev/null || true
  if [ -n "$service" ]; then kill -TERM "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
echo "precomputing $bodies bodies..."
/usr/bin/python3 tests/soak/make_bodies.py "$bodies" "$threads" "$work/bodies"

"$bin" --listen "127.0.0.1:$port" --store "sqlite:$work/scores.sqlite" --rate-limit 0 --threads "$service_threads" >"$work/service.log" 2>&1 &
service=$!
for _ in $(seq 100); do
  curl -fsS "http://127.0.0.1:$port/healthz" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -fsS "http://127.0.0.1:$port/healthz" >/dev/null

rss() { awk '/^VmRSS/ {print $2}' "/proc/$service/status"; }
# One sample a second, for at most twice the run's length.
( for _ in $(seq $((seconds * 2 + 10))); do rss || break; sleep 1; done ) >"$work/rss.txt" &
sampler=$!
start_rss=$(rss)
cpu_before=$(awk '{print $14 + $15}' "/proc/$service/stat")

CORRE_LOAD_BODIES="$work/bodies" wrk -t "$threads" -c "$connections" -d "${seconds}s" --timeout 10s \
  -s tests/soak/load_mix.lua "http://127.0.0.1:$port" | tee "$work/wrk.txt"

cpu_after=$(awk '{print $14 + $15}' "/proc/$service/stat")
end_rss=$(rss)
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
sampler=""
kill -TERM "$service"
wait "$service" || true
service=""

posted=$(sed -n 's/^posted \([0-9]*\).*/\1/p' "$work/wrk.txt")
distinct=$(( posted < bodies ? posted : bodies ))
stored=$(sqlite3 "$work/scores.sqlite" 'SELECT COUNT(*) FROM runs')
twice=$(sqlite3 "$work/scores.sqlite" 'SELECT COUNT(*) FROM (SELECT game_id FROM runs GROUP BY game_id, game_started_at, game_ended_at HAVING COUNT(*) > 1)')
max_rss=$(sort -n "$work/rss.txt" | tail -1)
n=$(wc -l <"$work/rss.txt")
half_max=$(head -n $((n / 2)) "$work/rss.txt" | sort -n | tail -1)
ticks=$(getconf CLK_TCK)
echo "resident memory (VmRSS, KiB): at start $start_rss, largest in the first half $half_max, largest $max_rss, at the end $end_rss"
echo "service CPU: $(( (cpu_after - cpu_before) / ticks )) s user+system over ${seconds} s (all threads)"
# The service's own time per request (from the request read to its answer ready), by endpoint.
/usr/bin/python3 - "$work/service.log" <<'PY'
import sys
times = {}
for line in open(sys.argv[1], errors="replace"):
    parts = line.split()
    if len(parts) == 5 and parts[4] == "ms":
        path = parts[1].split("?")[0] + (" (around)" if "around=" in parts[1] else "")
        times.setdefault(parts[0] + " " + path, []).append(float(parts[3]))
for name, t in sorted(times.items()):
    t.sort()
    print("service time %-28s %7d requests  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms"
          % (name, len(t), t[len(t) // 2], t[min(len(t) - 1, len(t) * 99 // 100)], t[-1]))
PY
echo "store: $stored runs stored for $distinct distinct bodies posted; $twice stored twice"
errors=$(sed -n 's/.*socket errors connect \([0-9]*\) read \([0-9]*\) write \([0-9]*\) timeout \([0-9]*\), non-2xx \([0-9]*\)/\1 \2 \3 \4 \5/p' "$work/wrk.txt")
read -r e1 e2 e3 e4 e5 <<<"$errors"
status=0
if [ $((e1 + e2 + e3 + e4 + e5)) -ne 0 ]; then echo "FAIL: errors"; status=1; fi
# A body whose request was still open when wrk stopped may or may not be stored: at most one per
# connection.
if [ "$stored" -gt "$distinct" ] || [ "$stored" -lt $((distinct - connections)) ] || [ "$twice" -ne 0 ]; then echo "FAIL: store"; status=1; fi
# Bounded memory: the largest reading is at most 64 MiB above the first half's largest.
if [ "$max_rss" -gt $((half_max + 65536)) ]; then echo "FAIL: memory grew in the second half"; status=1; fi
[ $status -eq 0 ] && echo "load soak: no errors, store exact, memory bounded"
exit $status
