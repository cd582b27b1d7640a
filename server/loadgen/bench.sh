#!/usr/bin/env bash
# The server benchmark: N paced matches on a 2-core server, then saturation of the match poll, then
# nginx serving a tiny static file on the same 2 cores with the same client. Run by hand; needs nginx
# installed for the last step (it is not one of the project's packages).
#   server/loadgen/bench.sh [MATCHES] [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
matches="${1:-10000}"
secs="${2:-30}"
build="$root/build/server-rel"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target pellix-server pellix-loadgen >/dev/null
work="$(mktemp -d)"
chmod 755 "$work"  # nginx's workers run as another user
server_cores="0,1"
client_cores="2-$(( $(nproc) - 1 ))"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

levels="$root/data/db_tessaro.db"
# start_server NAME ARGS...: a server on the server cores with its own store; sets $port and $server_pid.
start_server() {
  local name="$1"
  shift
  taskset -c "$server_cores" "$build/server/pellix-server" --port 0 --threads 2 --quiet \
    --data "$work/$name.db" --levels "$levels" "$@" >"$work/$name.port" 2>"$work/$name.log" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 1 50); do grep -q listening "$work/$name.port" && break; sleep 0.1; done
  port="$(sed 's/.*://' "$work/$name.port")"
}
loadgen() { taskset -c "$client_cores" "$build/server/pellix-loadgen" --port "$1" "${@:2}"; }

# The paced run keeps the server's default limits per remote address and per player: the load comes from
# 1000 loopback source addresses (about 15 requests a second and 10 connections each). Only sign-ups are
# let through faster, for the set-up of 20,000 accounts.
start_server paced --signups-per-minute 1000000
echo "== paced: $matches matches, $((matches * 2)) players, server on cores $server_cores, client on $client_cores"
# Both processes are held to 20000 descriptors here, so two players share each keep-alive connection;
# a poll that falls due while its connection is busy waits, and that wait counts in its latency.
loadgen "$port" --matches "$matches" --duration "$secs" --warmup 3 --threads 6 --players-per-connection 2 \
  --sources 1000 || true
echo "server resident memory after the run: $(ps -o rss= -p "$server_pid") KiB"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true

# Back to back, every connection is far over any sensible rate: the limits stay in the path but high.
start_server saturate --signups-per-minute 1000000 --rate-per-address 1000000000 --rate-per-player 1000000000
echo "== saturation: match poll, 256 connections"
loadgen "$port" --saturate --connections 256 --duration 10 --warmup 2 --threads 6 --sources 256 || true

if ! command -v nginx >/dev/null; then
  echo "nginx is not installed; skipping the comparison"
  exit 0
fi
mkdir -p "$work/www" "$work/nginx"
printf 'ok\n' >"$work/www/tiny.txt"
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
worker_cpu_affinity 01 10;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 20000; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:0;
    location / { root $work/www; }
  }
}
CONF
# nginx cannot pick a free port itself; take one that the kernel has just handed out.
nport="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
sed -i "s/listen 127.0.0.1:0;/listen 127.0.0.1:$nport;/" "$work/nginx.conf"
taskset -c "$server_cores" nginx -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
sleep 0.5
echo "== saturation: nginx static file, 256 connections"
loadgen "$nport" --saturate --connections 256 --duration 10 --warmup 2 --threads 6 --url /tiny.txt || true
