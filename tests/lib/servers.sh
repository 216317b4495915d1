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
# $1 and includes $3: the modules of README.md's a2enmod line (with mod_cgid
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

# The JSON API at $1 (.../api/v1) and the pages at $2 (the program's URL)
# read every request body whole before they answer, through the server in
# front: a refusal sent with a body and without If-Match, a body of 100 KiB,
# and bodies over the program's limit of 4 MiB, each come back with their
# status and a whole body. A bound of 3 s per request catches an answer
# that waits for the server's timeout (5 s) before it arrives cut off. The
# further arguments "$3"... go to curl (the credentials). Runs the checks.
check_bodies() {
  local api=$1 url=$2
  shift 2
  local json=(-H 'Content-Type: application/json')
  local tag
  tag=$(curl -s -m 3 -D - -o /dev/null "$@" "$api/sites" | sed -n 's/^[Ee][Tt][Aa][Gg]: *//p' | tr -d '\r')
  printf '{"url": "%s"}' "$(head -c 102400 /dev/zero | tr '\0' a)" >"$T/body-100k.json"
  head -c $((4 * 1024 * 1024 + 1)) /dev/zero | tr '\0' ' ' >"$T/body-over.json"
  # kind (api or page), name, status, body file, then curl's arguments.
  body_case() {
    local kind=$1 what=$2 status=$3 file=$4
    shift 4
    local got
    got=$(curl -s -m 3 -o "$T/answer.out" -w '%{http_code}' --data-binary "@$file" "$@") || got="curl $?"
    check "$what: $status, the answer whole" bash -c '
      test "$1" = "$2" &&
      if [[ $4 == page ]]; then
        grep -q "^<!DOCTYPE html>.*</html>\$" "$3"
      else
        python3 -c "import json, sys; sys.exit(json.load(open(sys.argv[1]))[\"status\"] != int(sys.argv[2]))" "$3" "$2"
      fi' _ "$got" "$status" "$T/answer.out" "$kind"
  }
  echo '{"url": "body.test"}' >"$T/body-small.json"
  body_case api "API refusal with a body, no If-Match" 428 "$T/body-small.json" \
    "$@" "${json[@]}" "$api/sites"
  body_case api "API, a body of 100 KiB" 400 "$T/body-100k.json" \
    "$@" "${json[@]}" -H "If-Match: $tag" "$api/sites"
  body_case api "API, a body over 4 MiB" 413 "$T/body-over.json" \
    "$@" "${json[@]}" -H "If-Match: $tag" "$api/sites"
  body_case page "a page's submit over 4 MiB" 413 "$T/body-over.json" "$@" "$url?Action=DoAddSite"
}
