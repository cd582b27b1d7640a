#!/usr/bin/env bash
# The cluster benchmark: MATCHES paced matches through nginx over two server nodes (2 cores each) sharing
# one PostgreSQL, then the same load on one node on SQLite (2 cores), in the same run. Run by hand.
#   server/loadgen/cluster_bench.sh [MATCHES] [SECONDS]
# Cores, from FIRST_CORE (default 2; other work on a shared machine tends to sit on 0 and 1): node 1 on
# two, node 2 on the next two, PostgreSQL on two, nginx on two, the load generator on the rest; the
# SQLite run puts its node on node 1's cores.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
matches="${1:-10000}"
secs="${2:-30}"
source "$root/server/loadgen/cluster_run.sh"
release_build
f="${FIRST_CORE:-2}"
n1="$f,$((f + 1))" n2="$((f + 2)),$((f + 3))" pg="$((f + 4)),$((f + 5))" ng="$((f + 6)),$((f + 7))"
client_cores="$((f + 8))-$(( $(nproc) - 1 ))"
loadgen() { taskset -c "$client_cores" "$loadgen_bin" --port "$1" "${@:2}"; }
# Both processes are held to 20000 descriptors here, so two players share each keep-alive connection, as in
# bench.sh; the load comes from 1000 loopback source addresses, within the limits per address.
# Each sign-up, pairing and first report waits for its commit; more matches set up at once keep the whole
# set-up within the 15 s after which a match's first reporter would win it.
paced=(--matches "$matches" --duration "$secs" --warmup 3 --threads 6 --players-per-connection 2 --sources 1000
  --setup-threads 128)

echo "== cluster: $matches matches through nginx, nodes on cores $n1 and $n2, PostgreSQL on $pg, nginx on $ng, client on $client_cores"
cluster_start --server "$server" --node-cores "$n1 $n2" --pg-cores "$pg" --nginx-cores "$ng" -- --threads 2 \
  --signups-per-minute 1000000
loadgen "$front" "${paced[@]}" || true
for pid in $(sed -n 's/^node [0-9]*: \([0-9]*\) .*/\1/p' "$work/cluster.out"); do
  echo "node $pid resident memory after the run: $(ps -o rss= -p "$pid") KiB"
done
cluster_stop

echo "== one node on SQLite: $matches matches, the node on cores $n1"
taskset -c "$n1" "$server" --port 0 --threads 2 --quiet --data "$work/single.db" \
  --levels "$root/data/db_tessaro.db" --signups-per-minute 1000000 >"$work/single.port" 2>"$work/single.log" &
single=$!
for _ in $(seq 1 50); do grep -q listening "$work/single.port" && break; sleep 0.1; done
loadgen "$(sed 's/.*://' "$work/single.port")" "${paced[@]}" || true
kill "$single"
wait "$single" 2>/dev/null || true
