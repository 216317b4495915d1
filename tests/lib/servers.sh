# Helpers of the shell tests that start real web servers (samples.sh,
# package.sh): free loopback ports, servers started and stopped by their
# process ids, browser-like posts, and the tally of checks. Sourced; the
# caller sets T, its temporary directory.

passed=0
failures=0
server_pids=()
ports_taken=()

# Runs the command "$2"... and tells whether it passed, under the name $1.
check() {
  local what=$1
  shift
  if "$@"; then
    echo "  ok   $what"
    passed=$((passed + 1))
  else
    echo "  FAIL $what"
    failures=$((failures + 1))
  fi
}

# The tally; the exit status of the test.
report() {
  echo "$(basename "$0"): $passed passed, $failures failed"
  return $((failures != 0))
}

# Sets the variable named $1 to a loopback port that nothing listens on,
# below the range the kernel hands out for outgoing connections and for
# other tests' "any free port", and not given out here before.
pick_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 12000))
    [[ " ${ports_taken[*]} " == *" $p "* ]] && continue
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      ports_taken+=("$p")
      printf -v "$1" '%s' "$p"
      return 0
    fi
  done
  echo "no free port found" >&2
  return 1
}

# Starts the server "$@" in the background; stop_servers stops it.
start_server() {
  "$@" &
  server_pids+=($!)
}

# Stops the servers started here, newest first, and waits until each is
# gone, so that no port stays taken.
stop_servers() {
  local i p
  for ((i = ${#server_pids[@]} - 1; i >= 0; i--)); do
    p=${server_pids[i]}
    kill -TERM "$p" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$p" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  server_pids=()
}

# Waits until something listens on 127.0.0.1:$1; shows the log $2 if not.
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  cat "$2" >&2 2>/dev/null || true
  return 1
}

# Posts as a browser does from a page of the origin $1: to the URL $2,
# writing the page to $3, with the further curl arguments "$4"... (the
# credentials and the form fields). The Origin decides: no fetch mark is
# sent.
post_from() {
  local origin=$1 url=$2 out=$3
  shift 3
  curl -s -o "$out" -H "Origin: $origin" -e "$origin/cgi-bin/corvane-admin" "$@" "$url"
}

# A configuration of Apache httpd on 127.0.0.1:$2 that keeps its own files in
# $1 and includes $3: the modules of the README's a2enmod line (with mod_cgid
# and the event MPM, as Debian has them), and nothing served but what $3
# serves.
apache_config() {
  local dir=$1 port=$2 include=$3
  local mods=/usr/lib/apache2/modules
  mkdir -p "$dir"
  cat <<EOF
ServerRoot "$dir"
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile "$dir/apache.pid"
ErrorLog "$dir/error.log"
User www-data
Group www-data
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule authz_user_module $mods/mod_authz_user.so
LoadModule authn_core_module $mods/mod_authn_core.so
LoadModule authn_file_module $mods/mod_authn_file.so
LoadModule auth_basic_module $mods/mod_auth_basic.so
LoadModule alias_module $mods/mod_alias.so
LoadModule env_module $mods/mod_env.so
LoadModule cgid_module $mods/mod_cgid.so
ScriptSock "$dir/cgid.sock"
DocumentRoot "$T/htdocs"
<Directory />
    Require all denied
</Directory>
Include "$include"
EOF
}
