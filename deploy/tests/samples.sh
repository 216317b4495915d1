#!/usr/bin/env bash
# Tries the three deployment samples (deploy/lighttpd, deploy/apache,
# deploy/nginx) with real servers on loopback ports, each running the
# program as www-data behind basic authentication. Not part of the test
# command: it installs Apache httpd, nginx and fcgiwrap. Run as root:
#   bash deploy/tests/samples.sh
#
# Each sample is used as written, except that its absolute paths (program,
# registry, password file, fcgiwrap socket) are pointed into a temporary
# directory, so that nothing outside it is touched. Servers listen on
# 127.0.0.1 only and are stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

if ((EUID != 0)); then
  echo "samples.sh: run as root (it installs packages and switches to www-data)" >&2
  exit 2
fi

pkgs=(lighttpd apache2 apache2-utils nginx fcgiwrap curl)
missing=()
for p in "${pkgs[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  made_policy=0
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
  if ((made_policy)); then rm -f /usr/sbin/policy-rc.d; fi
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target corvane-admin >/dev/null

T=$(mktemp -d /tmp/corvane-samples.XXXXXX)
chmod 755 "$T"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.5
  if [[ ${CORVANE_KEEP:-0} == 1 ]]; then echo "kept $T"; else rm -rf "$T"; fi
}
trap cleanup EXIT

cmake --install build --prefix "$T" >/dev/null
program=$T/lib/cgi-bin/corvane-admin
mkdir -p "$T/registry" "$T/config" "$T/htdocs" "$T/log"
cp deploy/demo/corvane.cfg "$T/config/corvane.cfg"
value="$T/registry/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane/Configuration file"
mkdir -p "$(dirname "$value")"
printf '%s\0' "$T/config/corvane.cfg" >"$value"
chown -R www-data:www-data "$T/registry" "$T/config" "$T/log"
htpasswd -cbB "$T/htpasswd" admin 'corvane sample' 2>/dev/null
chgrp www-data "$T/htpasswd"
chmod 640 "$T/htpasswd"

# The sample with its absolute paths pointed into $T.
localise() {
  sed -e "s|/usr/lib/cgi-bin|$T/lib/cgi-bin|g" \
      -e "s|/var/lib/corvane/registry|$T/registry|g" \
      -e "s|/etc/corvane/htpasswd|$T/htpasswd|g" \
      -e "s|/run/fcgiwrap.socket|$T/run/fcgiwrap.socket|g" "$1"
}

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  return 1
}

passed=0
failures=0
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

# The same checks through each server.
try_server() {
  local name=$1 port=$2
  local url="http://127.0.0.1:$port/cgi-bin/corvane-admin"
  local auth=(-u 'admin:corvane sample')
  echo "== $name on 127.0.0.1:$port"
  check "no credentials: 401" \
    test "$(curl -s -o /dev/null -w '%{http_code}' "$url")" = 401
  check "wrong password: 401" \
    test "$(curl -s -o /dev/null -w '%{http_code}' -u admin:wrong "$url")" = 401
  curl -s "${auth[@]}" -o "$T/page.html" "$url"
  check "start page shows the configuration path from CORVANE_REGISTRY" \
    grep -qF "name=\"Config\" size=\"40\" value=\"$T/config/corvane.cfg\"" "$T/page.html"
  curl -s "${auth[@]}" -D "$T/logo-$name.h" -o "$T/logo-$name.gif" "$url?_\$Image\$Int\$_=103"
  # Apache re-frames the body in chunks and drops the announced length;
  # where a length is announced, it must be the body's.
  check "logo: image/gif, as long as announced, 88x31" bash -c '
    grep -qi "^content-type: image/gif" "$1" &&
    { ! grep -qi "^content-length:" "$1" ||
      test "$(grep -i "^content-length:" "$1" | tr -dc 0-9)" = "$(stat -c %s "$2")"; } &&
    test "$(od -An -tu2 -j6 -N4 "$2" | tr -s " ")" = " 88 31"' _ "$T/logo-$name.h" "$T/logo-$name.gif"
  curl -s "${auth[@]}" -v -o /dev/null -o "$T/page2.html" "$url?_\$Image\$Int\$_=103" "$url?Action=EditSites" 2>"$T/keepalive.log"
  check "kept-alive connection: logo, then a whole page" bash -c '
    grep -q "Re-using existing connection" "$1" &&
    grep -q "<option value=\"shop.test\" selected>" "$2" && tail -1 "$2" | grep -q "</html>"' _ "$T/keepalive.log" "$T/page2.html"
  curl -s "${auth[@]}" -o "$T/saved.html" \
    --data-urlencode "LogFile=/var/log/corvane/$name.log" --data-urlencode "E_AllDisabled_File=" \
    "$url?Action=DoGeneral"
  check "general options saved by the server's user" bash -c '
    grep -q "CFG file saved!" "$1" &&
    grep -qxF "    (string)Log=/var/log/corvane/$3.log" "$2" &&
    test "$(stat -c %U "$2")" = www-data' _ "$T/saved.html" "$T/config/corvane.cfg" "$name"
}

# --- lighttpd -------------------------------------------------------------
localise deploy/lighttpd/corvane-admin.conf >"$T/lighttpd-sample.conf"
cat >"$T/lighttpd.conf" <<EOF
server.modules = ("mod_access")
server.bind = "127.0.0.1"
server.port = 18181
server.document-root = "$T/htdocs"
server.username = "www-data"
server.groupname = "www-data"
server.pid-file = "$T/lighttpd.pid"
server.errorlog = "$T/log/lighttpd-error.log"
include "$T/lighttpd-sample.conf"
EOF
lighttpd -tt -f "$T/lighttpd.conf"
lighttpd -D -f "$T/lighttpd.conf" &
pids+=($!)
wait_port 18181
try_server lighttpd 18181

# --- Apache httpd with mod_cgid ---------------------------------------------
localise deploy/apache/corvane-admin.conf >"$T/apache-sample.conf"
mods=/usr/lib/apache2/modules
cat >"$T/apache.conf" <<EOF
ServerRoot "$T"
ServerName 127.0.0.1
Listen 127.0.0.1:18182
PidFile "$T/apache.pid"
ErrorLog "$T/log/apache-error.log"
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
ScriptSock "$T/cgid.sock"
DocumentRoot "$T/htdocs"
<Directory />
    Require all denied
</Directory>
Include "$T/apache-sample.conf"
EOF
apache2 -t -f "$T/apache.conf"
apache2 -DFOREGROUND -f "$T/apache.conf" &
pids+=($!)
wait_port 18182
try_server apache 18182

# --- nginx with fcgiwrap ------------------------------------------------------
localise deploy/nginx/corvane-admin.conf >"$T/nginx-sample.conf"
# fcgiwrap creates its socket as www-data, in a directory of its own.
mkdir -p "$T/run" && chown www-data:www-data "$T/run"
setpriv --reuid=www-data --regid=www-data --clear-groups fcgiwrap -s "unix:$T/run/fcgiwrap.socket" &
pids+=($!)
mkdir -p "$T/nginx-tmp"
cat >"$T/nginx.conf" <<EOF
daemon off;
pid $T/nginx.pid;
user www-data;
error_log $T/log/nginx-error.log;
events {}
http {
    access_log off;
    client_body_temp_path $T/nginx-tmp;
    server {
        listen 127.0.0.1:18183;
        root $T/htdocs;
        include $T/nginx-sample.conf;
    }
}
EOF
# Relative includes are looked up beside the main configuration file.
cp /etc/nginx/fastcgi_params "$T/"
nginx -t -c "$T/nginx.conf" -e "$T/log/nginx-error.log"
nginx -c "$T/nginx.conf" -e "$T/log/nginx-error.log" &
pids+=($!)
wait_port 18183
try_server nginx 18183

echo "samples: $passed passed, $failures failed"
exit $((failures != 0))
