#!/usr/bin/env bash
# The cluster at saturation: match polls back to back through scripts/cluster's nginx over 1, 2 and 3 nodes
# of 2 cores each on one PostgreSQL, with the same cores for nginx and the client in every run. Run by hand.
#   server/loadgen/cluster_sat.sh [NODES...]        (default: 1 2 3)
# Cores, from FIRST_CORE (default 0): three nodes' worth (2 each, used or not), then PostgreSQL
# (PG_CORES, default 1), nginx (NGINX_CORES, default 4: one worker on each), the client the rest.
# After each run it prints each node's and nginx's CPU time, and how it was split over a node's event
# loops, so that it shows which side the cores ran out on. BEFORE=BIN also runs an earlier pellix-server
# build beside this one for every count of nodes (side by side); CONNECTIONS (default 1024) the client's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ $# -gt 0 ] || set -- 1 2 3
secs="${SECONDS_SAT:-10}"
conns="${CONNECTIONS:-1024}"
source "$root/server/loadgen/cluster_run.sh"
release_build
servers=()
[ -n "${BEFORE:-}" ] && servers+=("before=$BEFORE")
servers+=("now=$server")
f="${FIRST_CORE:-0}"
pgn="${PG_CORES:-1}"
ngn="${NGINX_CORES:-4}"
range() { [ "$2" -gt 1 ] && echo "$1-$(($1 + $2 - 1))" || echo "$1"; }
pg="$(range $((f + 6)) "$pgn")"
ng="$(range $((f + 6 + pgn)) "$ngn")"
client_cores="$((f + 6 + pgn + ngn))-$(( $(nproc) - 1 ))"
# cpu_ticks PID: the CPU time (clock ticks) of each of its threads, as "name ticks" lines.
cpu_ticks() {
  local t
  for t in /proc/"$1"/task/*; do
    [ -r "$t/stat" ] || continue
    printf '%s %s\n' "$(cat "$t/comm")" "$(sed 's/^.*) //' "$t/stat" | awk '{ print $12 + $13 }')"
  done
}
hz="$(getconf CLK_TCK)"

for n in "$@"; do
for s in "${servers[@]}"; do
  bin="${s#*=}"
  cores=()
  for k in $(seq 0 $((n - 1))); do cores+=("$((f + 2 * k)),$((f + 2 * k + 1))"); done
  echo "== cluster saturation, ${s%%=*}: $n node(s) on cores ${cores[*]}, PostgreSQL on $pg, nginx on $ng ($ngn workers)," \
    "client on $client_cores, $conns connections, $secs s"
  cluster_start --nodes "$n" --server "$bin" --node-cores "${cores[*]}" --pg-cores "$pg" --nginx-cores "$ng" -- \
    --threads 2 --signups-per-minute 1000000 --rate-per-address 1000000000 --rate-per-player 1000000000
  nodes_pids="$(sed -n 's/^node [0-9]*: \([0-9]*\) .*/\1/p' "$work/cluster.out")"
  nginx_master="$(pgrep -P "$cluster_pid" -x nginx)"
  # The ticks are taken around the whole load run (set-up and warm-up included) and shown as shares.
  for p in $nodes_pids $(pgrep -P "$nginx_master"); do cpu_ticks "$p" >"$work/before.$p"; done
  t0="$(date +%s.%N)"
  /usr/bin/time -o "$work/client.time" -f "client: %U s user, %S s system" \
    taskset -c "$client_cores" "$loadgen_bin" --port "$front" --saturate --connections "$conns" \
    --duration "$secs" --warmup 2 --threads 6 --sources 256 --setup-threads 64 | grep -v '^mode' || true
  t1="$(date +%s.%N)"
  k=0
  for p in $nodes_pids; do
    k=$((k + 1))
    cpu_ticks "$p" | paste -d' ' "$work/before.$p" - | awk -v hz="$hz" -v wall="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" -v k="$k" '
      { used = ($4 - $2) / hz; total += used; if ($1 ~ /^pellix-loop/) { loops = loops sprintf(" %s %.1f s", $1, used); lt += used } }
      END { printf "node %d: %.1f s of CPU in %.1f s (%.0f%% of its 2 cores); event loops:%s\n", k, total, wall, 50 * total / wall, loops }'
  done
  ng_total=0
  for p in $(pgrep -P "$nginx_master"); do
    ng_total="$(cpu_ticks "$p" | paste -d' ' "$work/before.$p" - | awk -v hz="$hz" -v t="$ng_total" '{ t += ($4 - $2) / hz } END { print t }')"
  done
  echo "nginx: $(awk -v t="$ng_total" -v w="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" -v c="$ngn" 'BEGIN { printf "%.1f s of CPU in %.1f s (%.0f%% of its %d cores)", t, w, 100 * t / w / c, c }')"
  cat "$work/client.time"
  cluster_stop
done
done
