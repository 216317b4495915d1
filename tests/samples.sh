#!/usr/bin/env bash
# Tries the three deployment samples (deploy/lighttpd, deploy/apache,
# deploy/nginx) with Debian's servers on free loopback ports, each set up as
# docs/deployment.md deploys it: the program run as www-data behind basic
# authentication, a new installation (empty registry directory, a
# set-group-ID configuration directory, both www-data's), and nginx with
# Debian's own fastcgi_params. Through each server it checks the
# authentication, the start page of the new installation, a change posted
# from another origin (refused), the first change posted from the start page
# (the configuration path), a site added, the logo and a page on one
# kept-alive connection, the general options saved, and the JSON API
# (PATH_INFO /api/v1/...) behind the same authentication: a read with its
# tag, a site added with that tag, a stale tag refused, the site removed,
# and bodies read whole before any answer (a refusal with a body, 100 KiB,
# over the limit).
# Last, the tool is reached through an nginx proxy set up as docs/deployment.md
# advises.
# Part of the test command; run as root:
#   bash tests/samples.sh
#
# Each sample is used as written, except that its absolute paths (program,
# registry, password file, fcgiwrap socket) are pointed into a temporary
# directory, so that nothing outside it is touched. Servers listen on
# 127.0.0.1 only, on ports found free, and are stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

if ((EUID != 0)); then
  echo "samples.sh: run as root (it installs packages and switches to www-data)" >&2
  exit 2
fi

bash scripts/install-deps.sh samples
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target corvane-admin >/dev/null

T=$(mktemp -d /tmp/corvane-samples.XXXXXX)
chmod 755 "$T"
source tests/lib/servers.sh
trap 'stop_servers; if [[ ${CORVANE_KEEP:-0} == 1 ]]; then echo "kept $T"; else rm -rf "$T"; fi' EXIT

cmake --install build --prefix "$T" >/dev/null
mkdir -p "$T/htdocs" "$T/log"
chown www-data:www-data "$T/log"
htpasswd -cbB "$T/htpasswd" admin 'corvane sample' 2>/dev/null
chgrp www-data "$T/htpasswd"
chmod 640 "$T/htpasswd"

# A new installation for server $1, laid out as the package lays it out,
# with a settings file of its own that names its registry.
new_installation() {
  install -d -o www-data -g www-data -m 750 "$T/$1/registry"
  install -d -o www-data -g www-data -m 2750 "$T/$1/config"
  printf '# The test'"'"'s own settings.\nCORVANE_REGISTRY=%s\n' "$T/$1/registry" >"$T/$1/corvane.conf"
}

# The sample $1 with its absolute paths pointed into $T, for server $2, and
# the one line a test adds: the settings file of its own (the samples carry
# no settings; an installation reads /etc/corvane/corvane.conf).
localise() {
  sed -e "s|/usr/lib/cgi-bin|$T/lib/cgi-bin|g" \
      -e "s|/etc/corvane/htpasswd|$T/htpasswd|g" \
      -e "s|/run/fcgiwrap.socket|$T/run/fcgiwrap.socket|g" \
      -e "s|^\(\( *\)<Location \"/cgi-bin/corvane-admin\">\)\$|\1\n\2    SetEnv CORVANE_SETTINGS $T/$2/corvane.conf|" \
      -e "s|^\(\( *\)cgi.assign = (\"\" => \"\")\)\$|\1\n\2setenv.set-environment = (\"CORVANE_SETTINGS\" => \"$T/$2/corvane.conf\")|" \
      -e "s|^\(\( *\)include fastcgi_params;\)\$|\1\n\2fastcgi_param CORVANE_SETTINGS $T/$2/corvane.conf;|" "$1"
}

key="HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane/Configuration file"
saved_config='Configuration saved successfuly!'

# The same checks through each server: $1 its name, $2 its port.
try_server() {
  local name=$1 port=$2
  local url="http://127.0.0.1:$port/cgi-bin/corvane-admin"
  local auth=(-u 'admin:corvane sample')
  local config="$T/$name/config/corvane.cfg"
  local value="$T/$name/registry/$key"
  echo "== $name on 127.0.0.1:$port"
  check "no credentials: 401" \
    test "$(curl -s -o /dev/null -w '%{http_code}' "$url")" = 401
  check "wrong password: 401" \
    test "$(curl -s -o /dev/null -w '%{http_code}' -u admin:wrong "$url")" = 401
  curl -s "${auth[@]}" -o "$T/start.html" "$url"
  check "new installation: the start page asks for the configuration path" \
    grep -qF 'name="Config"' "$T/start.html"

  post_from "http://127.0.0.1:$((port + 1))" "$url?Action=DoConfig" "$T/refused.html" \
    "${auth[@]}" --data-urlencode "Config=$config"
  check "a change posted from another origin is refused, the registry stays empty" bash -c '
    grep -qF "This change was sent from another web site and is refused" "$1" &&
    test ! -e "$2"' _ "$T/refused.html" "$value"

  post_from "http://127.0.0.1:$port" "$url?Action=DoConfig" "$T/config.html" \
    "${auth[@]}" --data-urlencode "Config=$config"
  check "the configuration path posted from the start page is stored, the file made by www-data" \
    bash -c '
    grep -qF "$1" "$2" &&
    test "$(tr -d "\0" <"$3")" = "$4" &&
    test "$(stat -c %U:%G "$4")" = www-data:www-data' _ "$saved_config" "$T/config.html" "$value" "$config"

  post_from "http://127.0.0.1:$port" "$url?Action=DoAddSite" "$T/added.html" \
    "${auth[@]}" --data-urlencode "SiteURL=shop.test" --data-urlencode "Port=80"
  check "a site added from the tool's page" grep -q "^    { shop.test:" "$config"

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

  post_from "http://127.0.0.1:$port" "$url?Action=DoGeneral" "$T/saved.html" "${auth[@]}" \
    --data-urlencode "LogFile=/var/log/corvane/$name.log" --data-urlencode "E_AllDisabled_File="
  check "general options saved by the server's user" bash -c '
    grep -q "CFG file saved!" "$1" &&
    grep -qxF "    (string)Log=/var/log/corvane/$3.log" "$2" &&
    test "$(stat -c %U "$2")" = www-data' _ "$T/saved.html" "$config" "$name"

  try_api "$name" "$url" "$config"
}

# The JSON API through server $1: its program at $2, its configuration $3.
try_api() {
  local name=$1 api="$2/api/v1" config=$3
  local auth=(-u 'admin:corvane sample')
  local json=(-H 'Content-Type: application/json')
  check "API without credentials: 401" \
    test "$(curl -s -o /dev/null -w '%{http_code}' "$api/config")" = 401
  curl -s "${auth[@]}" -D "$T/api-$name.h" -o "$T/api-$name.json" "$api/sites?find=SHOP"
  check "API: the sites as JSON, with the version as ETag" bash -c '
    grep -qi "^content-type: application/json" "$1" && grep -qi "^etag: \"v[0-9]*\"" "$1" &&
    grep -qF "\"key\":\"shop.test\"" "$2"' _ "$T/api-$name.h" "$T/api-$name.json"
  local tag
  tag=$(sed -n 's/^[Ee][Tt][Aa][Gg]: *//p' "$T/api-$name.h" | tr -d '\r')
  curl -s "${auth[@]}" "${json[@]}" -H "If-Match: $tag" -D "$T/api-post-$name.h" -o /dev/null \
    --data '{"url": "api.test", "port": 8080}' "$api/sites"
  check "API: a site added with that tag, 201 with its Location, saved by www-data" bash -c '
    grep -q "^HTTP/1.1 201" "$1" &&
    grep -qi "^location: .*/cgi-bin/corvane-admin/api/v1/site?site=api.test%7C8080" "$1" &&
    grep -q "^    { api.test|8080:" "$2" && test "$(stat -c %U "$2")" = www-data' \
    _ "$T/api-post-$name.h" "$config"
  check "API: the old tag is stale now, 412" test "$(curl -s "${auth[@]}" "${json[@]}" \
    -H "If-Match: $tag" -X DELETE -o /dev/null -w '%{http_code}' "$api/site?site=api.test%7C8080")" = 412
  tag=$(sed -n 's/^[Ee][Tt][Aa][Gg]: *//p' "$T/api-post-$name.h" | tr -d '\r')
  check "API: the site removed with the new tag (DELETE reaches the program)" bash -c '
    test "$(curl -s "${@:3}" -X DELETE -o /dev/null -w "%{http_code}" "$1")" = 200 &&
    ! grep -q "api.test" "$2"' _ "$api/site?site=api.test%7C8080" "$config" \
    "${auth[@]}" "${json[@]}" -H "If-Match: $tag"
  check_bodies "$api" "$2" "${auth[@]}"
  check "the bodies changed nothing" bash -c '! grep -q "body.test\|aaaaaaaa" "$1"' _ "$config"
}

# --- lighttpd -------------------------------------------------------------
new_installation lighttpd
pick_port lighttpd_port
localise deploy/lighttpd/corvane-admin.conf lighttpd >"$T/lighttpd-sample.conf"
cat >"$T/lighttpd.conf" <<EOF
server.modules = ("mod_access", "mod_setenv")
server.bind = "127.0.0.1"
server.port = $lighttpd_port
server.document-root = "$T/htdocs"
server.username = "www-data"
server.groupname = "www-data"
server.pid-file = "$T/lighttpd.pid"
server.errorlog = "$T/log/lighttpd-error.log"
include "$T/lighttpd-sample.conf"
EOF
lighttpd -tt -f "$T/lighttpd.conf"
start_server lighttpd -D -f "$T/lighttpd.conf"
wait_port "$lighttpd_port" "$T/log/lighttpd-error.log"
try_server lighttpd "$lighttpd_port"

# --- Apache httpd with mod_cgid ---------------------------------------------
new_installation apache
pick_port apache_port
localise deploy/apache/corvane-admin.conf apache >"$T/apache-sample.conf"
apache_config "$T/apache" "$apache_port" "$T/apache-sample.conf" >"$T/apache.conf"
apache2 -t -f "$T/apache.conf"
start_server apache2 -DFOREGROUND -f "$T/apache.conf"
wait_port "$apache_port" "$T/apache/error.log"
try_server apache "$apache_port"

# --- nginx with fcgiwrap ------------------------------------------------------
new_installation nginx
pick_port nginx_port
pick_port proxy_port
localise deploy/nginx/corvane-admin.conf nginx >"$T/nginx-sample.conf"
# fcgiwrap creates its socket as www-data, in a directory of its own.
mkdir -p "$T/run" && chown www-data:www-data "$T/run"
start_server setpriv --reuid=www-data --regid=www-data --clear-groups \
  fcgiwrap -s "unix:$T/run/fcgiwrap.socket"
mkdir -p "$T/nginx-tmp"
# The second server is docs/deployment.md's proxy in front of the Apache sample.
cat >"$T/nginx.conf" <<EOF
daemon off;
pid $T/nginx.pid;
user www-data;
error_log $T/log/nginx-error.log;
events {}
http {
    access_log off;
    client_body_temp_path $T/nginx-tmp;
    proxy_temp_path $T/nginx-tmp;
    server {
        listen 127.0.0.1:$nginx_port;
        root $T/htdocs;
        include $T/nginx-sample.conf;
    }
    server {
        listen 127.0.0.1:$proxy_port;
        location / {
            proxy_pass http://127.0.0.1:$apache_port;
            proxy_set_header Host \$host:\$server_port;
        }
    }
}
EOF
# Relative includes are looked up beside the main configuration file: the
# sample includes Debian's own fastcgi_params, as it is.
cp /etc/nginx/fastcgi_params "$T/"
nginx -t -c "$T/nginx.conf" -e "$T/log/nginx-error.log"
start_server nginx -c "$T/nginx.conf" -e "$T/log/nginx-error.log"
wait_port "$nginx_port" "$T/log/nginx-error.log"
try_server nginx "$nginx_port"

# --- a proxy in front ---------------------------------------------------------
echo "== Apache behind an nginx proxy on 127.0.0.1:$proxy_port"
wait_port "$proxy_port" "$T/log/nginx-error.log"
proxied="http://127.0.0.1:$proxy_port/cgi-bin/corvane-admin"
post_from "http://127.0.0.1:$proxy_port" "$proxied?Action=DoGeneral" "$T/proxied.html" \
  -u 'admin:corvane sample' --data-urlencode "LogFile=/var/log/corvane/proxied.log"
check "a change posted from the proxy's own page is saved" bash -c '
  grep -q "CFG file saved!" "$1" &&
  grep -qxF "    (string)Log=/var/log/corvane/proxied.log" "$2"' _ "$T/proxied.html" "$T/apache/config/corvane.cfg"
post_from "http://127.0.0.1:$apache_port" "$proxied?Action=DoGeneral" "$T/proxied.html" \
  -u 'admin:corvane sample' --data-urlencode "LogFile=/var/log/corvane/elsewhere.log"
check "a change posted through the proxy from another origin is refused" bash -c '
  grep -qF "This change was sent from another web site and is refused" "$1" &&
  grep -qxF "    (string)Log=/var/log/corvane/proxied.log" "$2"' _ "$T/proxied.html" "$T/apache/config/corvane.cfg"

report
