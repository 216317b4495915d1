#!/usr/bin/env bash
# The whole test suite: installs what it lacks, then builds and runs every
# unit test twice, in a Release build and under AddressSanitizer and
# UndefinedBehaviorSanitizer; checks the JSON API's answers against its
# OpenAPI document; then serves the program with lighttpd for the
# HTTP integration tests (with both builds of the program), tries the run
# command scripts/serve.sh, and drives the tool in headless Chromium for the
# browser tests (the workflow, and the accessibility of every kind of page);
# tries the deployment samples with Debian's three servers and the Debian
# package from build to purge (deploy/tests/samples.sh, package.sh). Last,
# each fuzz target runs for a minute (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/install-deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1
  shift
  echo "== ${dir}: configure and build"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== ${dir}: tests"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCHMARKS=OFF

echo "== the JSON API's answers checked against its OpenAPI document (both programs)"
python3 deploy/tests/api_schema.py build/corvane-admin
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  python3 deploy/tests/api_schema.py build-asan/corvane-admin

echo "== HTTP integration tests through lighttpd (Release program)"
CORVANE_ADMIN_PROGRAM=$PWD/build/corvane-admin \
  node --test deploy/tests/http.test.mjs
echo "== HTTP integration tests through lighttpd (sanitizer program)"
CORVANE_ADMIN_PROGRAM=$PWD/build-asan/corvane-admin \
  node --test deploy/tests/http.test.mjs
echo "== concurrent submits through lighttpd: 8 clients, 200 additions (Release program)"
CORVANE_ADMIN_PROGRAM=$PWD/build/corvane-admin \
  node --test deploy/tests/concurrency.test.mjs
echo "== concurrent submits through lighttpd (sanitizer program)"
CORVANE_ADMIN_PROGRAM=$PWD/build-asan/corvane-admin \
  node --test deploy/tests/concurrency.test.mjs
echo "== the run command: scripts/serve.sh started, used, stopped and started again"
node --test deploy/tests/serve.test.mjs
echo "== browser tests in headless Chromium: the workflow, and axe-core and screenshots on every kind of page"
(cd deploy/browser && CORVANE_ADMIN_PROGRAM=$PWD/../../build/corvane-admin \
  node --test --test-concurrency=1 workflow.test.mjs foreign-origin.test.mjs accessibility.test.mjs)
echo "== deployment samples through Debian's lighttpd, Apache httpd and nginx"
bash deploy/tests/samples.sh
echo "== the Debian package: built, lintian, dpkg -i, served by Apache, removed, purged"
bash deploy/tests/package.sh
echo "== fuzz targets, 60 s each (clang build in build-fuzz/)"
bash scripts/fuzz.sh 60

echo "== all tests passed in $((SECONDS - started)) s"
