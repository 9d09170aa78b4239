#!/usr/bin/env bash
# HTTP benchmarks of corre-scores with wrk, in one run:
#   1. top-scores from corre-scores beside nginx serving the same bytes as a static file;
#   2. new-score (every request a new, durable run) on SQLite;
#   3. new-score on PostgreSQL with one instance, then with two instances over the same database;
#   4. durable inserts per second of both stores without HTTP (scores_store_bench).
# Release build; a throwaway PostgreSQL server (scripts/postgres-cluster) and nginx run on loopback
# and are removed afterwards. CPU figures are the server processes' user+system time (every
# thread and, for nginx, every worker) divided by the run's wall time.
#
#   bench/scores-http.sh [SECONDS] [THREADS] [CONNECTIONS]
#
# CORRE_BENCH_TOP_ONLY=1 stops after SQLite's new-score and the top-scores comparison.
# CORRE_BENCH_CPUS (a taskset list such as 0-2) keeps the servers, wrk and the store benchmark on
# those processors, for a shared machine; the figures then say how many there were.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
threads=${2:-4}
connections=${3:-64}
cpus=${CORRE_BENCH_CPUS:-}
# The prefix of a pinned command: taskset starts the program in its own place, so that $! of a
# pinned server in the background is the server's own id.
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
# The measuring tools, installed for the measurement only (not part of the tests).
for tool in wrk nginx; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null ||
    apt-get install -y --no-install-recommends "$tool" >/dev/null
done
PATH=$PATH:/usr/sbin

cmake --preset release >/dev/null
cmake --build --preset release --target corre-scores scores_store_bench -j "${CORRE_BENCH_JOBS:-3}" >/dev/null
bin=build/release/apps/corre-scores/corre-scores
separator=$(sed -n 's/.*"gameIdSeparator": *"\(.\)".*/\1/p' settings.json)

work=$(mktemp -d /tmp/corre-scores-bench.XXXXXX)
chmod 755 "$work"
pids=()
pg_dir=""
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "$pg_dir" ] && scripts/postgres-cluster stop "$pg_dir"
  rm -rf "$work"
}
trap cleanup EXIT

sha() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }
game_id() {  # score name
  local one two
  one=$(sha "$1$separator$2")
  two=$(sha "$one$2$1")
  sha "$1$two$2"
}
# Lua table of wrk's players: one name per wrk thread, tagged with the run's label.
players() {  # label
  local file=$work/players-$1.lua
  echo "return {" >"$file"
  for i in $(seq 1 "$threads"); do
    local name="@bench_$1_$i" score=$((1000 + i))
    echo "  { name = \"$name\", score = \"$score\", id = \"$(game_id $score "$name")\" }," >>"$file"
  done
  echo "}" >>"$file"
  echo "$file"
}
cpu_ticks() {  # pids...: user+system clock ticks of the processes and all their threads
  local total=0
  for p in "$@"; do
    read -r -a f <"/proc/$p/stat"
    total=$((total + f[13] + f[14]))
  done
  echo $total
}
wait_up() {  # port
  for _ in $(seq 100); do
    curl -fsS "http://127.0.0.1:$1/healthz" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  exit 1
}
free_port() {  # a loopback port that nothing answers on
  local p
  while true; do
    p=$((20000 + RANDOM % 40000))
    if ! { exec 3<>"/dev/tcp/127.0.0.1/$p"; } 2>/dev/null; then
      echo "$p"
      return
    fi
    exec 3<&-
  done
}
# wrk run; prints "requests/s cpu-cores" for the processes given after the URL arguments.
bench() {  # label "wrk args" pids...
  local label=$1 args=$2
  shift 2
  local before after t0 t1 out rate
  before=$(cpu_ticks "$@")
  t0=$(date +%s.%N)
  # shellcheck disable=SC2086
  out=$("${pin[@]}" wrk -t"$threads" -c"$connections" -d"${seconds}s" $args)
  t1=$(date +%s.%N)
  after=$(cpu_ticks "$@")
  rate=$(sed -n 's/^Requests\/sec: *//p' <<<"$out")
  local cores
  cores=$(echo "scale=2; ($after - $before) / $(getconf CLK_TCK) / ($t1 - $t0)" | bc)
  local errors
  errors=$(sed -n 's/^non-200 answers: //p; s/^  Non-2xx or 3xx responses: //p' <<<"$out" | head -n 1)
  printf '%-44s %12s req/s  %5s cores  non-200: %s\n' "$label" "$rate" "$cores" "${errors:-0}" >&2
  echo "$rate"
}

echo "machine: $(nproc) CPUs${cpus:+ (measuring on $cpus)}, load $(cut -d' ' -f1-3 /proc/loadavg); wrk -t$threads -c$connections -d${seconds}s"

# --- SQLite instance: new-score first (it fills the board), then top-scores beside nginx.
port=$(free_port)
"${pin[@]}" "$bin" --listen "127.0.0.1:$port" --store "sqlite:$work/scores.sqlite" --board all --rate-limit 0 --read-rate-limit 0 --threads "$threads" \
  >"$work/sqlite.log" 2>&1 &
sqlite_pid=$!
pids+=("$sqlite_pid")
wait_up "$port"
export CORRE_BENCH_PLAYERS
CORRE_BENCH_PLAYERS=$(players sqlite)
bench "new-score, SQLite" "-s bench/scores-newscore.lua http://127.0.0.1:$port" "$sqlite_pid" >/dev/null
# A hundred more names so that the board is full.
for i in $(seq 1 100); do
  name="@jugador$i" score=$((i * 37))
  curl -fsS -o /dev/null -H 'Content-Type: application/json' --data-binary \
    "{ \"score\" : \"$score\",  \"name\" : \"$name\",\"game_started_at\" : \"2026-12-24T10:00:00\",\"game_ended_at\" : \"2026-12-24T10:05:00\",\"game_id\" : \"$(game_id $score "$name")\",\"auth\" : \"pendiente no implementanda en el backend\" }" \
    "http://127.0.0.1:$port/new-score"
done

mkdir -p "$work/www"
curl -fsS "http://127.0.0.1:$port/top-scores" >"$work/www/top-scores"
chmod -R a+rX "$work/www"
nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes $threads;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx-access.log;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /top-scores { default_type application/json; alias $work/www/top-scores; }
  }
}
CONF
"${pin[@]}" nginx -c "$work/nginx.conf" -p "$work" -g 'daemon off;' &
nginx_pid=$!
pids+=("$nginx_pid")
for _ in $(seq 100); do curl -fsS "http://127.0.0.1:$nginx_port/top-scores" >/dev/null 2>&1 && break; sleep 0.1; done
nginx_all=("$nginx_pid" $(pgrep -P "$nginx_pid"))
echo "top-scores answer: $(wc -c <"$work/www/top-scores") bytes, $(grep -o '"ranking"' "$work/www/top-scores" | wc -l) rows"

ours=$(bench "top-scores, corre-scores" "http://127.0.0.1:$port/top-scores" "$sqlite_pid")
theirs=$(bench "top-scores, nginx static file" "http://127.0.0.1:$nginx_port/top-scores" "${nginx_all[@]}")
echo "top-scores: corre-scores / nginx = $(echo "scale=2; $ours / $theirs" | bc)"
# CORRE_BENCH_TOP_ONLY=1: only the two figures above (new-score on SQLite and top-scores).
[ -n "${CORRE_BENCH_TOP_ONLY:-}" ] && exit 0

# --- PostgreSQL: one instance, then two over the same database.
pg=$("${pin[@]}" scripts/postgres-cluster start)
pg_dir=$(sed -n 1p <<<"$pg")
pg_url=$(sed -n 2p <<<"$pg")
p1=$(free_port)
"${pin[@]}" "$bin" --listen "127.0.0.1:$p1" --store "$pg_url" --rate-limit 0 --read-rate-limit 0 --threads "$threads" >"$work/pg1.log" 2>&1 &
pg1=$!
pids+=("$pg1")
wait_up "$p1"
CORRE_BENCH_PLAYERS=$(players pgone)
one=$(bench "new-score, PostgreSQL, one instance" "-s bench/scores-newscore.lua http://127.0.0.1:$p1" "$pg1")

p2=$(free_port)
"${pin[@]}" "$bin" --listen "127.0.0.1:$p2" --store "$pg_url" --rate-limit 0 --read-rate-limit 0 --threads "$threads" >"$work/pg2.log" 2>&1 &
pg2=$!
pids+=("$pg2")
wait_up "$p2"
CORRE_BENCH_PLAYERS=$(players pgtwo_a) bench "new-score, PostgreSQL, instance A of two" \
  "-s bench/scores-newscore.lua http://127.0.0.1:$p1" "$pg1" >"$work/two-a.txt" &
wa=$!
CORRE_BENCH_PLAYERS=$(players pgtwo_b) bench "new-score, PostgreSQL, instance B of two" \
  "-s bench/scores-newscore.lua http://127.0.0.1:$p2" "$pg2" >"$work/two-b.txt" &
wb=$!
wait "$wa" "$wb"
two=$(echo "$(cat "$work/two-a.txt") + $(cat "$work/two-b.txt")" | bc)
echo "new-score, PostgreSQL: two instances $two req/s, one $one req/s: $(echo "scale=2; $two / $one" | bc)x"
board_a=$(curl -fsS "http://127.0.0.1:$p1/top-scores?limit=1000" | sed 's/"end_session":"[^"]*"//')
board_b=$(curl -fsS "http://127.0.0.1:$p2/top-scores?limit=1000" | sed 's/"end_session":"[^"]*"//; s/:'"$p2"'\//:'"$p1"'\//g')
[ "$board_a" = "$board_b" ] && echo "both instances answer the same leaderboard" || echo "the instances' leaderboards differ"

# --- Durable inserts without HTTP.
CORRE_SCORES_BENCH_POSTGRES=$pg_url "${pin[@]}" build/release/bench/scores_store_bench --benchmark_min_time=1 --benchmark_color=false 2>&1
