#!/usr/bin/env bash
# Builds the administration tool and serves it with lighttpd on 127.0.0.1,
# in the foreground until Ctrl-C, with a demo configuration.
#
# Settings (environment):
#   CORVANE_PORT        port to listen on (default 8080)
#   CORVANE_DEMO_DIR    demo state directory (default /var/lib/corvane-demo
#                       as root, build/demo otherwise)
#   CORVANE_DEMO_RESET  1: throw the demo state away and start afresh
#   CORVANE_DEMO_FARM   N (1 to 50): a farm as well: a three-member etcd
#                       cluster on 127.0.0.1:23790-23795 (scripts/etcd-cluster.sh),
#                       the tool publishing to it, and N corvane-syncd agents
#                       each keeping its own file under farm/hostK/ of the
#                       state directory; all stopped with the server
#
# The demo state survives restarts: changes made through the pages are still
# there the next time. It holds
#   lib/cgi-bin/corvane-admin  the program, installed by the CMake install target
#   registry/           the registry directory (CORVANE_REGISTRY)
#   config/corvane.cfg  the configuration file the registry value names
#   lighttpd.conf, run/, log/, htdocs/   the server's own files
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

port=${CORVANE_PORT:-8080}
if [[ ! $port =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
  echo "serve.sh: CORVANE_PORT must be a port number, not '$port'" >&2
  exit 2
fi
if ((EUID == 0)); then
  state=${CORVANE_DEMO_DIR:-/var/lib/corvane-demo}
  # The server switches to this account before it runs the program, as a
  # packaged web server does.
  user=www-data
else
  state=${CORVANE_DEMO_DIR:-$repo/build/demo}
  user=''
fi

farm_agents=${CORVANE_DEMO_FARM:-0}
if [[ ! $farm_agents =~ ^[0-9]+$ ]] || ((farm_agents > 50)); then
  echo "serve.sh: CORVANE_DEMO_FARM must be a number of agents from 0 to 50, not '$farm_agents'" >&2
  exit 2
fi

bash scripts/install-deps.sh serve
((farm_agents == 0)) || bash scripts/install-deps.sh farm
lighttpd=$(PATH=$PATH:/usr/sbin:/usr/local/sbin command -v lighttpd)

echo "== building corvane-admin"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target corvane-admin
((farm_agents == 0)) || cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target corvane-syncd

mkdir -p "$state"
state=$(cd "$state" && pwd)
pidfile=$state/run/lighttpd.pid

# A server left over from an earlier run of this script (in the background,
# or after a crash that left its pid file) is stopped; a pid file whose
# process is gone, or is not that server, is just stale.
if [[ -f $pidfile ]]; then
  old=$(tr -dc 0-9 <"$pidfile")
  if [[ -n $old ]] && { tr '\0' ' ' <"/proc/$old/cmdline"; } 2>/dev/null | grep -qF -- "-f $state/lighttpd.conf"; then
    echo "== stopping the earlier demo server (pid $old)"
    kill "$old" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$old" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$old" 2>/dev/null && kill -9 "$old" 2>/dev/null || true
  fi
  rm -f "$pidfile"
fi

if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "serve.sh: 127.0.0.1:$port is already in use; choose another port, e.g. CORVANE_PORT=8081 bash scripts/serve.sh" >&2
  exit 1
fi

if [[ ${CORVANE_DEMO_RESET:-0} == 1 ]]; then
  echo "== resetting the demo state in $state"
  rm -rf "$state/registry" "$state/config"
fi

echo "== installing into $state"
cmake --install build --prefix "$state" >/dev/null

registry=$state/registry
value="$registry/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane/Configuration file"
config=$state/config/corvane.cfg
mkdir -p "$(dirname "$value")" "$state/config" "$state/run" "$state/log" "$state/htdocs"
if [[ ! -f $value ]]; then
  echo "== new demo configuration: $config"
  cp deploy/demo/corvane.cfg "$config"
  printf '%s\0' "$config" >"$value"
else
  echo "== keeping the demo state in $state (CORVANE_DEMO_RESET=1 starts afresh)"
fi
if [[ -n $user ]]; then
  # The program saves by writing a new file beside the old one and renaming
  # it, so the server's account needs write access to the directories, not
  # only to the files.
  chown -R "$user:$user" "$registry" "$state/config" "$state/run" "$state/log"
fi

if [[ -n $user ]] && ! setpriv --reuid="$user" --regid="$user" --clear-groups \
    test -x "$state/lib/cgi-bin/corvane-admin"; then
  echo "serve.sh: $user cannot run $state/lib/cgi-bin/corvane-admin: every directory above" \
    "$state must be open to others (o+x); choose another CORVANE_DEMO_DIR" >&2
  exit 1
fi

farm_env=()
if ((farm_agents > 0)); then
  farm=$state/farm
  mkdir -p "$farm"
  # Agents and members left over from an earlier run are stopped first.
  if [[ -f $farm/agents.pid ]]; then
    while read -r pid; do
      if { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF -- "--file $farm/"; then
        kill "$pid" 2>/dev/null || true
      fi
    done <"$farm/agents.pid"
    rm -f "$farm/agents.pid"
  fi
  bash scripts/etcd-cluster.sh stop "$farm/etcd"
  echo "== starting a three-member etcd cluster in $farm/etcd"
  endpoints=$(bash scripts/etcd-cluster.sh start "$farm/etcd" 23790)
  echo "== starting $farm_agents corvane-syncd agents"
  for i in $(seq 1 "$farm_agents"); do
    mkdir -p "$farm/host$i"
    CORVANE_FARM=demo CORVANE_ETCD_ENDPOINTS=$endpoints CORVANE_SYNC_LOG=stderr \
      build/corvane-syncd --host "host$i" \
        --file "$farm/host$i/corvane.cfg" >>"$farm/host$i/agent.log" 2>&1 &
    echo $! >>"$farm/agents.pid"
  done
  stop_farm() {
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$farm/agents.pid"
    rm -f "$farm/agents.pid"
    bash scripts/etcd-cluster.sh stop "$farm/etcd"
  }
  farm_env=(--setenv CORVANE_FARM=demo --setenv "CORVANE_ETCD_ENDPOINTS=$endpoints")
fi

bash deploy/lighttpd/standalone.sh --port "$port" --program "$state/lib/cgi-bin/corvane-admin" \
  --registry "$registry" --state "$state" ${user:+--user "$user"} "${farm_env[@]}" >"$state/lighttpd.conf"
"$lighttpd" -tt -f "$state/lighttpd.conf"

cat <<EOF

Corvane administration tool: http://127.0.0.1:$port/cgi-bin/corvane-admin
  configuration file: $(tr -d '\0' <"$value")
  server log:         $state/log/error.log
Serving on 127.0.0.1 only; press Ctrl-C to stop.

EOF
if ((farm_agents > 0)); then
  echo "Farm \"demo\": $farm_agents agents under $farm, etcd at $endpoints."
  echo "Make a change, then see every agent take it on the Farm page."
  # The server in the background, so that the agents and the cluster stop with it.
  "$lighttpd" -D -f "$state/lighttpd.conf" &
  server=$!
  trap 'kill "$server" 2>/dev/null || true' INT TERM
  status=0
  wait "$server" || status=$?
  wait "$server" 2>/dev/null || true
  stop_farm
  exit "$status"
fi
exec "$lighttpd" -D -f "$state/lighttpd.conf"
