# Sourced by the cluster benchmarks and scripts/cluster-faults (with root set): a work folder removed at
# exit, and scripts/cluster run in the background. A script may define `on_exit` for its own clean-up.
release_build() {  # sets server and loadgen_bin, built in build/server-rel
  local build="$root/build/server-rel"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 3 --target pellix-server pellix-loadgen >/dev/null
  server="$build/server/pellix-server"
  loadgen_bin="$build/server/pellix-loadgen"
}
work="$(mktemp -d /tmp/pellix-bench-XXXXXX)"
cluster_pid=""
cluster_start() {  # scripts/cluster's options; sets front (nginx's port), db and cluster.out in $work
  PELLIX_CLUSTER_QUIET_LOG=1 "$root/scripts/cluster" "$@" >"$work/cluster.out" 2>"$work/cluster.err" &
  cluster_pid=$!
  for _ in $(seq 1 300); do grep -q "^game address" "$work/cluster.out" && break; sleep 0.1; done
  front="$(sed -n 's|^game address: http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/cluster.out")"
  db="$(sed -n 's|^database: ||p' "$work/cluster.out")"
  [ -n "$front" ] || { cat "$work/cluster.err" >&2; exit 1; }
}
cluster_stop() {
  [ -n "$cluster_pid" ] && { kill "$cluster_pid" 2>/dev/null; wait "$cluster_pid" 2>/dev/null || true; }
  cluster_pid=""
}
cluster_cpu() {  # CPU seconds the cluster's processes have used so far, by program ("postgres=1.23 ...")
  local queue=("$cluster_pid") pids=() p
  while [ ${#queue[@]} -gt 0 ]; do
    p="${queue[0]}"
    queue=("${queue[@]:1}")
    pids+=("$p")
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do queue+=("$c"); done
  done
  for p in "${pids[@]}"; do sed 's/^[0-9]* (\(.*\)) /\1 /' /proc/"$p"/stat 2>/dev/null || true; done |
    awk -v hz="$(getconf CLK_TCK)" '{ t[$1] += ($13 + $14) / hz } END { for (n in t) printf "%s=%.2f ", n, t[n]; print "" }'
}
cluster_cleanup() {
  declare -F on_exit >/dev/null && on_exit
  cluster_stop
  rm -rf "$work"
}
trap cluster_cleanup EXIT
