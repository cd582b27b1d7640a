#!/usr/bin/env bash
# The server benchmark: saturation of the match poll against nginx serving a tiny static file on the same
# cores with the same client, in rounds, then paced matches. Run by hand; needs nginx for the comparison.
#   server/loadgen/bench.sh [MATCHES...]
# MATCHES: the paced runs, one per count (default 10000; 0 for none). Settings from the environment:
#   BEFORE=BIN        an earlier pellix-server measured beside this one in every step (side by side)
#   SECONDS_PACED=S   measured seconds of each paced run (30); SECONDS_SAT=S of each saturation (10)
#   ROUNDS=N          saturation rounds (3); each runs BEFORE (if given), this server and nginx in turn
#   SERVER_CORES=L    taskset list for the server and nginx (0,1); CLIENT_CORES=L for the load (2-last)
#   CLIENT_THREADS=N  the load generator's event loops (6)
#   SERVER_ARGS=...   more options for the paced servers (e.g. --spin-us 50)
#   CLIENT_ARGS=...   more options for the paced load generator (e.g. --spin)
#   PERF=FILE         perf record of the server's cores in each paced run, to FILE.MATCHES
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ $# -gt 0 ] || set -- 10000
secs="${SECONDS_PACED:-30}"
sat_secs="${SECONDS_SAT:-10}"
rounds="${ROUNDS:-3}"
build="$root/build/server-rel"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 3 --target pellix-server pellix-loadgen >/dev/null
work="$(mktemp -d)"
chmod 755 "$work"  # nginx's workers run as another user
server_cores="${SERVER_CORES:-0,1}"
client_cores="${CLIENT_CORES:-2-$(( $(nproc) - 1 ))}"
client_threads="${CLIENT_THREADS:-6}"
ncores="$(taskset -c "$server_cores" nproc)"
servers=()
[ -n "${BEFORE:-}" ] && servers+=("before=$BEFORE")
servers+=("now=$build/server/pellix-server")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

levels="$root/data/db_tessaro.db"
# start_server BIN NAME ARGS...: a server on the server cores with its own store; sets $port and $server_pid.
start_server() {
  local bin="$1" name="$2"
  shift 2
  taskset -c "$server_cores" "$bin" --port 0 --threads "$ncores" --quiet \
    --data "$work/$name.db" --levels "$levels" "$@" >"$work/$name.port" 2>"$work/$name.log" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 1 50); do grep -q listening "$work/$name.port" && break; sleep 0.1; done
  port="$(sed 's/.*://' "$work/$name.port")"
}
stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
}
# loop_times PID: CPU time of the event loops, and their time runnable but waiting for a core (other work
# on the same cores: on a shared machine the figures mean little when it is large).
loop_times() {
  local t run=0 wait=0 a b
  for t in /proc/"$1"/task/*; do
    grep -q '^pellix-loop' "$t/comm" 2>/dev/null || continue
    read -r a b _ <"$t/schedstat"
    run=$((run + a)) wait=$((wait + b))
  done
  awk -v r="$run" -v w="$wait" 'BEGIN { printf "event loops: %.1f s on a core, %.1f s waiting for one", r / 1e9, w / 1e9 }'
}
# loop_wait PID: nanoseconds the event loops have been runnable without a core.
loop_wait() {
  local t w=0 a b
  for t in /proc/"$1"/task/*; do
    grep -q '^pellix-loop' "$t/comm" 2>/dev/null || continue
    read -r a b _ <"$t/schedstat"
    w=$((w + b))
  done
  echo "$w"
}
# ticks PID...: CPU time of the processes so far, in clock ticks.
ticks() { local p t=0; for p in "$@"; do t=$((t + $(sed 's/^.*) //' "/proc/$p/stat" | awk '{ print $12 + $13 }'))); done; echo "$t"; }
# per_request TICKS OUTPUT: CPU µs a measured request, the warm-up's share of the CPU taken off; a figure
# that the other work on a shared machine moves far less than the rate.
per_request() {
  awk -v t="$1" -v hz="$(getconf CLK_TCK)" -v n="$(sed -n 's/^measured [0-9.]* s: \([0-9]*\) requests.*/\1/p' <<<"$2")" \
    -v d="$sat_secs" 'BEGIN { if (n > 0) printf "%.1f us of CPU a request", 1e6 * t / hz * d / (d + 2) / n }'
}
loadgen() { taskset -c "$client_cores" "$build/server/pellix-loadgen" --port "$1" "${@:2}"; }
# rate OUTPUT: the requests a second of a load generator's report.
rate() { sed -n 's/.* \([0-9]*\) req\/s.*/\1/p' <<<"$1"; }
row() {  # row LABEL OUTPUT
  printf '%-28s %s | %s\n' "$1" "$(grep '^measured' <<<"$2" | sed 's/measured [0-9.]* s: //')" \
    "$(grep '^latency' <<<"$2" | sed 's/latency ms: //')"
}

have_nginx=""
if command -v nginx >/dev/null; then
  have_nginx=1
  mkdir -p "$work/www" "$work/nginx"
  printf 'ok\n' >"$work/www/tiny.txt"
  nport="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  # One worker per server core, each pinned to its own (nginx's "auto" would ignore the taskset).
  affinity="$(taskset -c "$server_cores" python3 -c \
    'import os; print(" ".join("1" + "0" * c for c in sorted(os.sched_getaffinity(0))))')"
  cat >"$work/nginx.conf" <<CONF
worker_processes $ncores;
worker_cpu_affinity $affinity;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 20000; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nport;
    location / { root $work/www; }
  }
}
CONF
  taskset -c "$server_cores" nginx -c "$work/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  pids+=($nginx_pid)
  sleep 0.5
else
  echo "nginx is not installed; the comparison is skipped"
fi

# Back to back, every connection is far over any sensible rate: the limits stay in the path but high.
sat=(--saturate --connections 256 --duration "$sat_secs" --warmup 2 --threads "$client_threads")
echo "== saturation: 256 connections, $sat_secs s each, server and nginx on cores $server_cores ($ncores workers or" \
  "event loops), client on $client_cores"
for r in $(seq 1 "$rounds"); do
  nginx_rate=""
  if [ -n "$have_nginx" ]; then
    workers="$(pgrep -P "$nginx_pid")"
    t0="$(ticks $workers)"
    out="$(loadgen "$nport" "${sat[@]}" --url /tiny.txt || true)"
    nginx_rate="$(rate "$out")"
    row "round $r nginx" "$out"
    echo "    $(per_request $(($(ticks $workers) - t0)) "$out")"
  fi
  for s in "${servers[@]}"; do
    start_server "${s#*=}" "sat-${s%%=*}-$r" --signups-per-minute 1000000 --rate-per-address 1000000000 \
      --rate-per-player 1000000000
    out="$(loadgen "$port" "${sat[@]}" --sources 256 || true)"
    used="$(ticks "$server_pid")"
    stop_server
    ratio=""
    [ -n "$nginx_rate" ] && ratio="$(awk -v a="$(rate "$out")" -v b="$nginx_rate" 'BEGIN { printf "%.2fx nginx", a / b }')"
    row "round $r match poll ${s%%=*}" "$out"
    echo "    $ratio, $(per_request "$used" "$out")"
  done
done

# Paced: the server's default limits per remote address and per player hold. Each connection comes from a
# loopback address of its own; both processes may hold 20,000 descriptors here, so players share
# connections (10,000 connections at most). A poll that falls due while its connection is busy waits, and
# that wait counts in its latency.
for matches in "$@"; do
  [ "$matches" -gt 0 ] || continue  # 0: saturation only
  players=$((matches * 2))
  per=$(( (players + 9999) / 10000 ))
  conns=$(( (players + per - 1) / per ))
  for s in "${servers[@]}"; do
    # shellcheck disable=SC2086
    start_server "${s#*=}" "paced-${s%%=*}-$matches" --signups-per-minute 1000000 ${SERVER_ARGS:-}
    echo "== paced ${s%%=*}: $matches matches, $players players, $per a connection, $conns connections"
    # The server's CPU from the end of the set-up to the end of the run (warm-up and measured time).
    # shellcheck disable=SC2086
    taskset -c "$client_cores" "$build/server/pellix-loadgen" --port "$port" --matches "$matches" --duration "$secs" \
      --warmup 3 --threads "$client_threads" --players-per-connection "$per" --sources "$conns" --setup-threads 256 \
      ${CLIENT_ARGS:-} >"$work/paced.out" 2>&1 &
    client_pid=$!
    until grep -q '^set-up' "$work/paced.out" || ! kill -0 "$client_pid" 2>/dev/null; do sleep 0.05; done
    # PERF=FILE: the server's cores recorded system-wide meanwhile, so that the kernel's work for the server
    # (softirqs, the loopback delivery to the client) shows beside the server's own.
    [ -n "${PERF:-}" ] && perf record -q -C "$server_cores" -g -e cpu-clock -o "$PERF.$matches" -- sleep "$secs" \
      >/dev/null 2>&1 &
    s0="$(ticks "$server_pid")" w0="$(loop_wait "$server_pid")"
    while kill -0 "$client_pid" 2>/dev/null && ! grep -q '^latency' "$work/paced.out"; do sleep 0.05; done
    s1="$(ticks "$server_pid")" w1="$(loop_wait "$server_pid")"
    wait "$client_pid" || true
    cat "$work/paced.out"
    awk -v s=$((s1 - s0)) -v w=$((w1 - w0)) -v hz="$(getconf CLK_TCK)" -v secs="$secs" \
      -v n="$(sed -n 's/^measured [0-9.]* s: \([0-9]*\) requests.*/\1/p' "$work/paced.out")" 'BEGIN {
        if (n > 0) printf "server after the set-up (%d s): %.1f s of CPU, %.1f us a poll; its loops %.1f s waiting for a core\n",
          secs + 3, s / hz, 1e6 * s / hz / (n * (secs + 3) / secs), w / 1e9 }'
    echo "server resident memory after the run: $(ps -o rss= -p "$server_pid") KiB;" \
      "CPU time: $(ps -o time= -p "$server_pid"); $(loop_times "$server_pid")"
    stop_server
  done
done
