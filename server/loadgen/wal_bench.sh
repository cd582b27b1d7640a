#!/usr/bin/env bash
# WAL written per match poll on the cluster: MATCHES paced matches (polls every 1.3 s, a message every
# 20th poll, a word found every WORD_EVERY-th poll, default 10: about one every 13 s) through
# scripts/cluster's nginx over NODES nodes, with PostgreSQL's WAL position read every second; prints the
# polls a second and the WAL bytes per poll over the measured window. Run by hand.
#   server/loadgen/wal_bench.sh [MATCHES] [SECONDS] [NODES] [SERVER_BIN] [LOADGEN_BIN]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
matches="${1:-5000}"
secs="${2:-20}"
nodes="${3:-2}"
source "$root/server/loadgen/cluster_run.sh"
server="${4:-}" loadgen_bin="${5:-}"
[ -n "$server" ] && [ -n "$loadgen_bin" ] || release_build
sampler=""
on_exit() { [ -z "$sampler" ] || kill "$sampler" 2>/dev/null || true; }
cluster_start --nodes "$nodes" --server "$server" -- --threads 2 --signups-per-minute 1000000
pg_bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
(while true; do
  echo "$(date +%s.%N) $("$pg_bin/psql" -qtA "$db" -c "SELECT pg_current_wal_lsn() - '0/0'::pg_lsn")"
  sleep 1
done) >"$work/wal" 2>/dev/null &
sampler=$!
"$loadgen_bin" --port "$front" --matches "$matches" --duration "$secs" --warmup 3 --threads 4 \
  --players-per-connection 2 --sources 1000 --setup-threads 128 --word-every "${WORD_EVERY:-10}" | tee "$work/load"
end="$(date +%s.%N)"
kill "$sampler"
sampler=""
rate="$(sed -n "s/.* \([0-9.]*\) req\/s.*/\1/p" "$work/load" | head -1)"
python3 - "$work/wal" "$end" "$secs" "$rate" <<'PY'
import sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if len(l.split()) == 2]
end, secs, rate = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
window = [r for r in rows if end - secs <= r[0] <= end]
(t0, w0), (t1, w1) = window[0], window[-1]
polls = rate * (t1 - t0)
print(f"WAL: {(w1 - w0) / (t1 - t0) / 1e6:.2f} MB/s, {(w1 - w0) / polls:.1f} bytes per poll over {t1 - t0:.0f} s")
PY
