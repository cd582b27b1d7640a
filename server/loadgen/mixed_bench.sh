#!/usr/bin/env bash
# The mixed load (pellix-loadgen --mixed: sign-ups, logins, match-making, invitations, polls and results in
# the proportions of a day of play) through scripts/cluster's nginx over 1, 2 and 3 nodes of one core each,
# one after another, with the request limits set far above the load and no pace check of found words (back
# to back is over any rate and faster than any person by design). Run by hand.
#   server/loadgen/mixed_bench.sh [SECONDS] [WORKERS] [NODE_COUNTS]
# Cores from FIRST_CORE (default 2): the nodes one each on the first three, PostgreSQL on the next two,
# nginx on the next NGINX_CORES (default 2), the load generator on the rest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
secs="${1:-20}"
workers="${2:-64}"
counts="${3:-1 2 3}"
source "$root/server/loadgen/cluster_run.sh"
release_build
f="${FIRST_CORE:-2}"
nc="${NGINX_CORES:-2}"
pg="$((f + 3)),$((f + 4))" ng="$((f + 5))-$((f + 4 + nc))" client="$((f + 5 + nc))-$(( $(nproc) - 1 ))"
for n in $counts; do
  cores=""
  for k in $(seq 0 $((n - 1))); do cores+="$((f + k)) "; done
  echo "== $n node(s) on cores $cores, PostgreSQL on $pg, nginx on $ng, client on $client, $workers workers"
  cluster_start --nodes "$n" --server "$server" --node-cores "$cores" --pg-cores "$pg" --nginx-cores "$ng" -- \
    --threads 1 --signups-per-minute 1000000 --rate-per-address 1000000000 --rate-per-player 1000000000 --word-floor-ms 0
  echo "uptime: $(uptime)"
  before="$(cluster_cpu)"
  taskset -c "$client" "$loadgen_bin" --port "$front" --mixed --connections "$workers" \
    --sources "$workers" --duration "$secs" --warmup 3 || true
  # CPU over the whole run, warm-up included: divide by the rate times (SECONDS + 3) for CPU per request.
  echo "cpu seconds before: $before"
  echo "cpu seconds after:  $(cluster_cpu)"
  echo "uptime: $(uptime)"
  cluster_stop
done
