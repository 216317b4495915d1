#!/usr/bin/env bash
# Starts a three-member etcd cluster on loopback ports, its data under DIR,
# and waits until it has a leader. Stops it again with "stop".
#   scripts/etcd-cluster.sh start DIR [BASE_PORT]   (default 23790)
#   scripts/etcd-cluster.sh stop DIR
#   scripts/etcd-cluster.sh endpoints DIR
#   scripts/etcd-cluster.sh stop-member DIR I       (I: 0, 1 or 2)
#   scripts/etcd-cluster.sh start-member DIR I [BASE_PORT]
# Member i (0, 1, 2) serves clients on BASE_PORT+2i and its peers on
# BASE_PORT+2i+1; DIR/member<i>.pid holds its process id, DIR/member<i>.log
# its log, DIR/endpoints the comma-separated client URLs.
set -euo pipefail
cmd=${1:?usage: etcd-cluster.sh start|stop|endpoints DIR [BASE_PORT]}
dir=${2:?usage: etcd-cluster.sh start|stop|endpoints DIR [BASE_PORT]}
if [[ $cmd == *-member ]]; then base=${4:-23790}; else base=${3:-23790}; fi
start_member() {
  local i=$1 cluster="" client peer
  for j in 0 1 2; do
    cluster+="${cluster:+,}m$j=http://127.0.0.1:$((base + 2 * j + 1))"
  done
  client=http://127.0.0.1:$((base + 2 * i))
  peer=http://127.0.0.1:$((base + 2 * i + 1))
  etcd --name "m$i" --data-dir "$dir/member$i" \
    --listen-client-urls "$client" --advertise-client-urls "$client" \
    --listen-peer-urls "$peer" --initial-advertise-peer-urls "$peer" \
    --initial-cluster "$cluster" --initial-cluster-state new \
    --initial-cluster-token "corvane-$base" \
    --heartbeat-interval 100 --election-timeout 1000 \
    --logger zap --log-level warn >>"$dir/member$i.log" 2>&1 &
  echo $! >"$dir/member$i.pid"
}

stop_member() {
  local pidfile=$dir/member$1.pid
  if [[ -f $pidfile ]]; then
    local pid
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    # Gone when this returns: a member still shutting down would answer.
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  fi
}

case $cmd in
  start-member) start_member "${3:?member number}" ;;
  stop-member) stop_member "${3:?member number}" ;;
  start)
    command -v etcd >/dev/null || { echo "etcd-cluster.sh: etcd is not installed (etcd-server)" >&2; exit 1; }
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    endpoints=""
    for i in 0 1 2; do
      endpoints+="${endpoints:+,}http://127.0.0.1:$((base + 2 * i))"
      start_member "$i"
    done
    echo "$endpoints" >"$dir/endpoints"
    for _ in $(seq 1 100); do
      if ETCDCTL_API=3 etcdctl --endpoints "$endpoints" endpoint health >/dev/null 2>&1; then
        echo "$endpoints"
        exit 0
      fi
      sleep 0.2
    done
    echo "etcd-cluster.sh: the cluster did not become healthy (logs in $dir)" >&2
    exit 1
    ;;
  stop) for i in 0 1 2; do stop_member "$i"; done ;;
  endpoints) cat "$dir/endpoints" ;;
  *) echo "etcd-cluster.sh: unknown command '$cmd'" >&2; exit 2 ;;
esac
