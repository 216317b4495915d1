#!/usr/bin/env bash
# The Debian package, from build to purge, on this machine: builds it with
# scripts/package.sh, checks it with lintian (no error allowed), installs it
# with dpkg -i, serves the installed program through Apache httpd with the
# installed snippet as it is (a page, a change posted from the start page of
# the new installation, one from another origin refused, request bodies
# read whole), installs it again over itself as an upgrade does (the
# directories keep the modes an administrator gave them), enables its
# snippet in each server's own configuration (Apache, lighttpd, and an
# nginx server that includes it), then removes it (the data directories
# stay, a running farm agent is stopped) and purges it: each server still passes its configuration test and
# starts, and the filter's configuration file and its history stay.
# Part of the test command; run as root on a machine where the package is
# not installed:
#   bash tests/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if ((EUID != 0)); then
  echo "package.sh: run as root (it installs and purges the package)" >&2
  exit 2
fi
# The test installs into the real /usr, /etc and /var/lib and purges what it
# installed: it must not meet an installation of an administrator's.
if [[ $(dpkg-query -W -f='${db:Status-Status}' corvane-admin 2>/dev/null || true) =~ ^(installed|unpacked|half-configured|half-installed|triggers-) ]]; then
  echo "package.sh: corvane-admin is installed here; purge it first (the test would)" >&2
  exit 2
fi
for p in /var/lib/corvane /etc/corvane/htpasswd; do
  if [[ -e $p ]]; then
    echo "package.sh: $p exists; the test would replace or delete it" >&2
    exit 2
  fi
done

bash scripts/install-deps.sh samples
deb=$(bash scripts/package.sh | tail -1)

T=$(mktemp -d /tmp/corvane-package.XXXXXX)
chmod 755 "$T"
mkdir -p "$T/htdocs"
source tests/lib/servers.sh
made_etc=0
installed=0
nginx_site=/etc/nginx/sites-enabled/corvane-admin-package-test
cleanup() {
  stop_servers
  if ((installed)); then dpkg --purge corvane-admin >/dev/null || true; fi
  # Purge keeps the filter's configuration; this test made it.
  rm -rf /var/lib/corvane
  rm -f "$nginx_site" /etc/apache2/conf-enabled/corvane-admin.conf \
    /etc/lighttpd/conf-enabled/05-corvane-admin.conf
  rm -f /etc/corvane/htpasswd
  if ((made_etc)); then rmdir /etc/corvane 2>/dev/null || true; fi
  rm -rf "$T"
}
trap cleanup EXIT

# dpkg refuses at once while another installation holds its lock.
# The system's own configuration of server $1 (apache2, lighttpd or nginx)
# as it stands, copied into $T with every path into /etc/$1 pointed at the
# copy, listening on 127.0.0.1:$2 only, its pid file and logs in $T: passes
# its configuration test, starts, and answers. A link in the copy points
# where the original points, so a link to a file that is gone breaks both.
system_server_starts() {
  local name=$1 port=$2 etc="$T/etc-$1"
  rm -rf "$etc" "$T/run-$name"
  cp -a "/etc/$name" "$etc"
  # lighttpd opens its log as www-data.
  install -d -o www-data "$T/run-$name"
  case $name in
    apache2)
      sed -i -e "s/^Listen 80\$/Listen 127.0.0.1:$port/" -e '/Listen 443/d' "$etc/ports.conf"
      local run=(env APACHE_RUN_USER=www-data APACHE_RUN_GROUP=www-data
        APACHE_PID_FILE="$T/run-$name/apache2.pid" APACHE_RUN_DIR="$T/run-$name"
        APACHE_LOCK_DIR="$T/run-$name" APACHE_LOG_DIR="$T/run-$name"
        apache2 -d "$etc" -f "$etc/apache2.conf")
      "${run[@]}" -t 2>&1 && start_server "${run[@]}" -DFOREGROUND &&
        wait_port "$port" "$T/run-$name/error.log"
      ;;
    lighttpd)
      sed -i -e "s|/etc/lighttpd/|$etc/|g" -e "s|^server.port .*|server.port = $port|" \
        -e "s|^server.pid-file .*|server.pid-file = \"$T/run-$name/pid\"|" \
        -e "s|^server.errorlog .*|server.errorlog = \"$T/run-$name/error.log\"|" \
        -e '/use-ipv6.pl/d' "$etc/lighttpd.conf"
      echo "server.bind = \"127.0.0.1\"" >>"$etc/lighttpd.conf"
      lighttpd -tt -f "$etc/lighttpd.conf" 2>&1 &&
        start_server lighttpd -D -f "$etc/lighttpd.conf" &&
        wait_port "$port" "$T/run-$name/error.log"
      ;;
    nginx)
      sed -i -e "s|/etc/nginx/|$etc/|g" -e "s|^pid .*|pid $T/run-$name/pid;|" \
        -e "s|^error_log .*|error_log $T/run-$name/error.log;|" "$etc/nginx.conf"
      sed -i -e "s/listen 80 default_server;/listen 127.0.0.1:$port default_server;/" \
        -e '/listen \[::\]:80/d' "$etc/sites-enabled/default"
      nginx -t -c "$etc/nginx.conf" -e "$T/run-$name/error.log" 2>&1 &&
        start_server nginx -c "$etc/nginx.conf" -e "$T/run-$name/error.log" -g 'daemon off;' &&
        wait_port "$port" "$T/run-$name/error.log"
      ;;
  esac
  local started=$?
  if ((started == 0)); then
    curl -s -m 3 -o /dev/null "http://127.0.0.1:$port/" || started=1
  fi
  stop_servers
  return "$started"
}

dpkg_retry() {
  for _ in $(seq 60); do
    if dpkg "$@" 2>"$T/dpkg.err"; then return 0; fi
    grep -q "lock" "$T/dpkg.err" || break
    sleep 1
  done
  cat "$T/dpkg.err" >&2
  return 1
}

echo "== lintian $deb"
lintian_ok=0
lintian --fail-on error --display-info "$deb" >"$T/lintian.log" 2>&1 && lintian_ok=1
grep -v "running with root privileges" "$T/lintian.log" || echo "(no tags)"
check "lintian: no error" test "$lintian_ok" = 1

echo "== dpkg -i"
installed=1
dpkg_retry -i "$deb" >/dev/null
check "the program is installed" test -x /usr/lib/cgi-bin/corvane-admin
check "the three snippets, the settings file and the farm agent's settings are conffiles" bash -c '
  test "$(dpkg-query -W -f="\${Conffiles}\n" corvane-admin | awk "NF {print \$1}" | sort)" = \
  "$(printf "%s\n" /etc/apache2/conf-available/corvane-admin.conf /etc/corvane/corvane.conf \
     /etc/corvane/syncd.env \
     /etc/lighttpd/conf-available/05-corvane-admin.conf /etc/nginx/snippets/corvane-admin.conf)"'
check "the farm agent, its unit and its manual page are installed" \
  test -x /usr/sbin/corvane-syncd -a -f /lib/systemd/system/corvane-syncd.service \
  -a -f /usr/share/man/man8/corvane-syncd.8.gz
check "the farm agent's unit is not enabled" \
  bash -c '! systemctl is-enabled corvane-syncd.service >/dev/null 2>&1'
check "registry directory: www-data's, mode 750" \
  test "$(stat -c %U:%G:%a /var/lib/corvane/registry)" = www-data:www-data:750
check "configuration directory: www-data's, set-group-ID, mode 2750" \
  test "$(stat -c %U:%G:%a /var/lib/corvane/config)" = www-data:www-data:2750

echo "== Apache with /etc/apache2/conf-available/corvane-admin.conf"
[[ -d /etc/corvane ]] || made_etc=1
mkdir -p /etc/corvane
htpasswd -cbB /etc/corvane/htpasswd admin 'corvane package' 2>/dev/null
chgrp www-data /etc/corvane/htpasswd
chmod 640 /etc/corvane/htpasswd
pick_port port
apache_config "$T/apache" "$port" /etc/apache2/conf-available/corvane-admin.conf >"$T/apache.conf"
apache2 -t -f "$T/apache.conf"
start_server apache2 -DFOREGROUND -f "$T/apache.conf"
wait_port "$port" "$T/apache/error.log"
url="http://127.0.0.1:$port/cgi-bin/corvane-admin"
auth=(-u 'admin:corvane package')
config=/var/lib/corvane/config/corvane.cfg
check "no credentials: 401" test "$(curl -s -o /dev/null -w '%{http_code}' "$url")" = 401
curl -s "${auth[@]}" -o "$T/start.html" "$url"
check "the start page of the new installation" grep -qF 'name="Config"' "$T/start.html"
post_from "http://127.0.0.1:$((port + 1))" "$url?Action=DoConfig" "$T/refused.html" "${auth[@]}" \
  --data-urlencode "Config=$config"
check "a change posted from another origin is refused" bash -c '
  grep -qF "This change was sent from another web site and is refused" "$1" && test ! -e "$2"' \
  _ "$T/refused.html" "$config"
post_from "http://127.0.0.1:$port" "$url?Action=DoConfig" "$T/config.html" "${auth[@]}" \
  --data-urlencode "Config=$config"
check "the configuration path posted from the start page is stored, the file made" bash -c '
  grep -qF "Configuration saved successfuly!" "$1" && test "$(stat -c %U:%G "$2")" = www-data:www-data' \
  _ "$T/config.html" "$config"
post_from "http://127.0.0.1:$port" "$url?Action=DoAddSite" "$T/added.html" "${auth[@]}" \
  --data-urlencode "SiteURL=shop.test" --data-urlencode "Port=80"
check "a site added, and shown on the site list" bash -c '
  grep -q "^    { shop.test:" "$1" &&
  curl -s "${@:2}" | grep -q "<option value=\"shop.test\" selected>"' \
  _ "$config" "${auth[@]}" "$url?Action=EditSites"
check "corvanectl and its manual page are installed" \
  test -x /usr/sbin/corvanectl -a -f /usr/share/man/man8/corvanectl.8.gz
check "the farm agent, its manual page, its settings and its unit are installed, the unit not enabled" bash -c '
  test -x /usr/sbin/corvane-syncd -a -f /usr/share/man/man8/corvane-syncd.8.gz -a -f /etc/corvane/syncd.env &&
  test -f /lib/systemd/system/corvane-syncd.service &&
  test ! -e /etc/systemd/system/multi-user.target.wants/corvane-syncd.service &&
  { /usr/sbin/corvane-syncd --bogus 2>&1; test $? = 2; }'
SUDO_USER=packager corvanectl add-mirror shop.test m1.shop.test --weight 2 >"$T/ctl.out"
check "corvanectl, run as root, adds a mirror through the installed program" bash -c '
  grep -q "^Added mirror m1.shop.test to site shop.test, recorded as version" "$1" &&
  corvanectl --json show-site shop.test | grep -qF "\"key\":\"m1.shop.test\""' _ "$T/ctl.out"
check "the change is recorded for the user behind sudo, as the web server's user" bash -c '
  corvanectl history --limit 1 | grep -q "packager *corvanectl" &&
  test -z "$(find /var/lib/corvane/config ! -user www-data)"'
check "the history page shows the change corvanectl made" bash -c '
  curl -s "${@:1}" | grep -qF "packager"' _ "${auth[@]}" "$url?Action=History"
check_bodies "$url/api/v1" "$url" "${auth[@]}"
stop_servers

# A stand-in for systemctl ahead of the real one while dpkg runs the
# maintainer scripts: it notes each call and answers is-active from a file,
# so that what the scripts ask of the farm agent's unit is seen without a
# running systemd.
mkdir -p "$T/stub"
cat >"$T/stub/systemctl" <<STUB
#!/bin/sh
echo "\$*" >>"$T/systemctl.log"
if [ "\$1" = is-active ]; then test -f "$T/syncd-active"; exit \$?; fi
exit 0
STUB
chmod 755 "$T/stub/systemctl"
with_stub() { (export PATH="$T/stub:$PATH" && dpkg_retry "$@"); }
unit_calls() { grep -h 'corvane-syncd' "$T/systemctl.log" 2>/dev/null | grep -v '^is-active' || true; }

echo "== dpkg -i again, as an upgrade: the directories keep the administrator's modes"
chmod 751 /var/lib/corvane
chmod 770 /var/lib/corvane/registry
chmod 2770 /var/lib/corvane/config
rm -f "$T/systemctl.log" "$T/syncd-active"
with_stub -i "$deb" >/dev/null
check "upgraded with the farm agent stopped: it is neither started nor stopped" \
  test -z "$(unit_calls)"
touch "$T/syncd-active"
rm -f "$T/systemctl.log"
with_stub -i "$deb" >/dev/null
check "upgraded with the farm agent running: it is restarted once, never stopped, not enabled" \
  test "$(unit_calls)" = "try-restart corvane-syncd.service"
check "upgraded: /var/lib/corvane 751, registry 770, configuration 2770, owners as they were" \
  test "$(stat -c %a /var/lib/corvane) $(stat -c %U:%a /var/lib/corvane/registry \
    /var/lib/corvane/config | tr '\n' ' ')" = "751 www-data:770 www-data:2770 "

echo "== each server with the tool's snippet enabled in its own configuration"
a2enconf -q corvane-admin >/dev/null
lighty-enable-mod corvane-admin >/dev/null
pick_port site_port
printf 'server {\n    listen 127.0.0.1:%s;\n    server_name corvane-package.test;\n    include snippets/corvane-admin.conf;\n}\n' \
  "$site_port" >"$nginx_site"
for server in apache2 lighttpd nginx; do
  pick_port sys_port
  check "$server with the snippet enabled passes its configuration test and starts" \
    system_server_starts "$server" "$sys_port"
done

echo "== dpkg -r, then dpkg --purge"
# What README.md asks of an nginx administrator before the removal.
sed -i '\|include snippets/corvane-admin.conf;|d' "$nginx_site"
rm -f "$T/systemctl.log"
with_stub -r corvane-admin >/dev/null
check "removed: the running farm agent is stopped" \
  test "$(unit_calls)" = "stop corvane-syncd.service"
rm -f "$T/syncd-active"
check "removed: the programs are gone" test ! -e /usr/lib/cgi-bin/corvane-admin -a ! -e /usr/sbin/corvanectl -a ! -e /usr/sbin/corvane-syncd
check "removed: the snippets and the configuration stay" \
  test -f /etc/apache2/conf-available/corvane-admin.conf -a -f "$config"
check "removed: the snippet is no longer enabled for Apache and lighttpd" \
  test ! -L /etc/apache2/conf-enabled/corvane-admin.conf -a \
  ! -L /etc/lighttpd/conf-enabled/05-corvane-admin.conf
# Enabled again after the removal; the purge deletes what the links lead to.
a2enconf -q corvane-admin >/dev/null
lighty-enable-mod corvane-admin >/dev/null
dpkg_retry --purge corvane-admin >"$T/purge.out"
installed=0
check "purged: the package, its snippets, its registry and the links to its snippets are gone" bash -c '
  ! dpkg-query -W corvane-admin >/dev/null 2>&1 && test ! -e /var/lib/corvane/registry &&
  test ! -e /etc/apache2/conf-available/corvane-admin.conf &&
  test ! -e /etc/nginx/snippets/corvane-admin.conf &&
  test ! -e /etc/lighttpd/conf-available/05-corvane-admin.conf &&
  test ! -L /etc/apache2/conf-enabled/corvane-admin.conf &&
  test ! -L /etc/lighttpd/conf-enabled/05-corvane-admin.conf'
check "purged: the configuration file and its history stay, and purge says where" bash -c '
  test -f "$1" && test -n "$(ls "$(dirname "$1")/.corvane.cfg.history")" &&
  grep -qF "kept the filter'"'"'s configuration file $1 and its history" "$2"' _ "$config" "$T/purge.out"
for server in apache2 lighttpd nginx; do
  pick_port sys_port
  check "purged: $server passes its configuration test and starts" \
    system_server_starts "$server" "$sys_port"
done

report
