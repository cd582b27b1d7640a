#!/usr/bin/env bash
# The mixed load (pellix-loadgen --mixed: sign-ups, logins, match-making, invitations, polls and results in
# the proportions of a day of play) through scripts/cluster's nginx over 1, 2 and 3 nodes of one core each,
# one after another, with the request limits set far above the load and no pace check of found words (back
# to back is over any rate and faster than any person by design). Run by hand.
#   [SERVER=BIN] [PG_STATS=1] [FIRST_CORE=C] [PG_CORES=N] [NGINX_CORES=N] \
#   server/loadgen/mixed_bench.sh [SECONDS] [WORKERS] [NODE_COUNTS]
# Cores from FIRST_CORE (default 0): the nodes one each on the first three, PostgreSQL on the next
# PG_CORES (default 4), nginx on the next NGINX_CORES (default 4), the load generator on the rest (on 15
# cores: nodes 0-2, PostgreSQL 3-6, nginx 7-10, client 11-14). Each run ends with the CPU time every part
# used over the measured seconds, divided by the requests answered in them. PG_STATS=1 also prints the
# statements that took PostgreSQL's time (pg_stat_statements).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
secs="${1:-20}"
workers="${2:-64}"
counts="${3:-1 2 3}"
warmup=3
source "$root/server/loadgen/cluster_run.sh"
release_build
# SERVER=BIN measures another build of the server (an earlier one, for before and after).
server="${SERVER:-$server}"
f="${FIRST_CORE:-0}"
pc="${PG_CORES:-4}"
nc="${NGINX_CORES:-4}"
pg="$((f + 3))-$((f + 2 + pc))" ng="$((f + 3 + pc))-$((f + 2 + pc + nc))"
client="$((f + 3 + pc + nc))-$(( $(nproc) - 1 ))"
[ "${PG_STATS:-}" = 1 ] && export PELLIX_PG_OPTIONS="-c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track=all"
proc_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"; }
for n in $counts; do
  cores=""
  for k in $(seq 0 $((n - 1))); do cores+="$((f + k)) "; done
  echo "== $n node(s) on cores $cores, PostgreSQL on $pg, nginx on $ng, client on $client, $workers workers"
  cluster_start --nodes "$n" --server "$server" --node-cores "$cores" --pg-cores "$pg" --nginx-cores "$ng" -- \
    --threads 1 --signups-per-minute 1000000 --rate-per-address 1000000000 --rate-per-player 1000000000 --word-floor-ms 0
  echo "uptime: $(uptime)"
  taskset -c "$client" "$loadgen_bin" --port "$front" --mixed --connections "$workers" \
    --sources "$workers" --duration "$secs" --warmup "$warmup" >"$work/load.out" &
  load=$!
  sleep "$warmup"
  before="$(cluster_cpu) client=$(proc_cpu "$load")"
  sleep "$((secs - 1))"  # the load generator is still running: its own CPU can be read
  after="$(cluster_cpu) client=$(proc_cpu "$load")"
  wait "$load" || true
  cat "$work/load.out"
  echo "cpu seconds at the start of the measured time: $before"
  echo "cpu seconds at its end:                        $after"
  rate="$(sed -n 's/^measured .* requests, \([0-9]*\) req\/s.*/\1/p' "$work/load.out")"
  # Per part: CPU seconds used in the measured time over the requests answered in it.
  awk -v b="$before" -v a="$after" -v rate="${rate:-0}" -v secs="$secs" 'BEGIN {
    nb = split(b, x, " "); for (i = 1; i <= nb; i++) { split(x[i], kv, "="); t0[kv[1]] = kv[2] }
    na = split(a, y, " "); for (i = 1; i <= na; i++) { split(y[i], kv, "="); t1[kv[1]] = kv[2] }
    printf "cpu us a request:"
    for (k in t1) if (rate > 0 && t1[k] - t0[k] >= 0.05) printf " %s %.1f (%.1f cores)", k, (t1[k] - t0[k]) * 1e6 / (rate * (secs - 1)), (t1[k] - t0[k]) / (secs - 1)
    print ""
  }'
  if [ "${PG_STATS:-}" = 1 ]; then
    psql -q -X "$db" -c "CREATE EXTENSION IF NOT EXISTS pg_stat_statements" \
      -c "SELECT calls, round(total_exec_time::numeric, 0) AS ms, round((total_exec_time / calls * 1000)::numeric, 1) AS us_each,
                 left(regexp_replace(query, '\s+', ' ', 'g'), 110) AS query
          FROM pg_stat_statements ORDER BY total_exec_time DESC LIMIT 25" \
      -c "SELECT relname, n_tup_upd, n_tup_hot_upd, n_live_tup, n_dead_tup, autovacuum_count FROM pg_stat_user_tables ORDER BY n_tup_upd DESC"
  fi
  echo "uptime: $(uptime)"
  cluster_stop
done
