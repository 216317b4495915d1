#!/usr/bin/env bash
# Installs what building, serving and testing need, when it is missing:
# Debian's packages through apt-get, and the browser tests' npm packages
# (the versions of tests/browser/package-lock.json) through npm ci.
# Usage: install-deps.sh [build|serve|farm|fuzz|samples|package|test]
#   build    compiler, CMake, GoogleTest, Google Benchmark, libidn2, libzstd,
#            libsodium (the change history's and the farm's digests, the
#            farm's signatures; linked in),
#            RapidJSON (header-only: the API's JSON), libcurl's header (the
#            farm's etcd client loads the library only when a farm is set)
#   serve    build, and lighttpd
#   farm     build, and etcd (server and etcdctl) for the farm's cluster
#   fuzz     build, and clang with its libFuzzer and sanitizer runtimes
#   samples  build, and the servers of the deployment samples: lighttpd,
#            Apache httpd, nginx, fcgiwrap, with htpasswd and curl
#   package  build, and what building and checking the Debian package needs
#   test     all of the above, and Chromium, Node.js and the browser tests'
#            packages, python3-jsonschema (the API's answers checked
#            against its OpenAPI document), clang-format-14 (the layout),
#            etcd and zstd (the farm's tests with a real cluster),
#            openssl (the TLS farm test's own CA and certificates),
#            python3-prometheus-client (the metrics read back by its
#            parser)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-build}
want=(g++ cmake make pkg-config libgtest-dev libbenchmark-dev libidn2-dev libzstd-dev libsodium-dev rapidjson-dev libcurl4-openssl-dev)
case $mode in
  build) ;;
  serve) want+=(lighttpd) ;;
  farm) want+=(etcd-server etcd-client) ;;
  fuzz) want+=(clang libclang-rt-14-dev) ;;
  test) want+=(lighttpd chromium fonts-dejavu-core clang libclang-rt-14-dev clang-format-14 rsync python3-jsonschema python3-prometheus-client etcd-server etcd-client zstd openssl) ;;
  samples | package) ;;
  *) echo "install-deps.sh: unknown mode '$mode' (build, serve, farm, fuzz, samples, package or test)" >&2; exit 2 ;;
esac
if [[ $mode == samples || $mode == test ]]; then
  want+=(lighttpd apache2 apache2-utils nginx fcgiwrap curl)
fi
if [[ $mode == package || $mode == test ]]; then
  want+=(build-essential debhelper lintian)
fi
# Node.js may come from elsewhere than Debian (the machines here bring v20);
# Debian's nodejs and npm are the fallback when there is none at all.
if [[ $mode == test ]] && ! command -v node >/dev/null; then
  want+=(nodejs)
fi
if [[ $mode == test ]] && ! command -v npm >/dev/null; then
  want+=(npm)
fi

missing=()
for p in "${want[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Installing a server package must not start the packaged service: the
  # scripts start servers of their own on ports of their own.
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    made_policy=1
  fi
  trap 'if ((made_policy)); then rm -f "$policy"; fi' EXIT
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [[ $mode == test ]]; then
  # npm ci wipes and reinstalls node_modules; skip it when the installed
  # tree already matches the lock file.
  dir=tests/browser
  if ! cmp -s "$dir/package-lock.json" "$dir/node_modules/.package-lock.json.installed" 2>/dev/null; then
    echo "Installing the browser tests' npm packages"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$dir/node_modules/.package-lock.json.installed"
  fi
fi
