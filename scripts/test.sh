#!/usr/bin/env bash
# The whole test suite: installs what it lacks, then builds and runs every
# unit test twice, in a Release build and under AddressSanitizer and
# UndefinedBehaviorSanitizer; checks the JSON API's answers against its
# OpenAPI document; then serves the program with lighttpd for the
# HTTP integration tests (with both builds of the program), tries the run
# command scripts/serve.sh, and drives the tool in headless Chromium for the
# browser tests (the workflow, and the accessibility of every kind of page);
# tries the deployment samples with Debian's three servers and the Debian
# package from build to purge (tests/samples.sh, package.sh). Last,
# each fuzz target runs for CORVANE_FUZZ_SECONDS (default 60) seconds
# (scripts/fuzz.sh). The end of the output sums up: one line a suite with
# its counts, also when a suite fails and stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
fuzz_seconds=${CORVANE_FUZZ_SECONDS:-60}
bash scripts/install-deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
summary=()
suite_log=$(mktemp)

print_summary() {
  rm -f "$suite_log"
  ((${#summary[@]})) || return 0
  echo "== summary"
  printf '%s\n' "${summary[@]}"
}
trap print_summary EXIT

# The counts in a suite's output: CTest's and node's totals, the fuzz
# targets' executions; otherwise just whether it passed.
counts() {
  local log=$1 status=$2 line
  if line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1); then
    set -- $line
    echo "$(($9 - $4)) passed, $4 failed"
  elif grep -qE '^(# |ℹ )pass [0-9]+' "$log"; then
    awk '/^(# |ℹ )pass /{p+=$3} /^(# |ℹ )fail /{f+=$3} END{print p " passed, " f+0 " failed"}' "$log"
  elif line=$(grep -E '^[A-Za-z0-9_.-]+: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1); then
    echo "${line#*: }"
  elif grep -q 'executions without a finding' "$log"; then
    sed -n 's/^== \(.*\): \([0-9?]*\) executions without a finding$/\1 \2 runs/p' "$log" |
      paste -sd, | sed 's/,/, /g; s/$/, no finding/'
  elif ((status == 0)); then
    echo "passed"
  fi
  ((status == 0)) || echo "FAILED (exit $status)"
}

# Runs one suite (a command and its arguments), its output shown as it
# comes, and adds its line to the summary.
suite() {
  local label=$1 status=0
  shift
  "$@" 2>&1 | tee "$suite_log" || status=$?
  summary+=("$(printf '%-44s %s' "$label" "$(counts "$suite_log" "$status" | paste -sd' ')")")
  return "$status"
}

run_suite() {
  local dir=$1
  shift
  echo "== ${dir}: configure and build"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== ${dir}: tests"
  suite "unit tests, ${dir}" ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

browser_tests() (
  cd tests/browser
  CORVANE_ADMIN_PROGRAM=$PWD/../../build/corvane-admin \
    node --test --test-concurrency=1 workflow.test.mjs foreign-origin.test.mjs accessibility.test.mjs \
    roles.test.mjs
)

run_suite build -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCHMARKS=OFF

echo "== the JSON API's answers checked against its OpenAPI document (both programs)"
suite "JSON API against its document, Release" python3 tests/api_schema.py build/corvane-admin
suite "JSON API against its document, sanitizer" \
  env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  python3 tests/api_schema.py build-asan/corvane-admin

echo "== HTTP integration tests through lighttpd (Release program)"
suite "HTTP through lighttpd, Release" env CORVANE_ADMIN_PROGRAM="$PWD/build/corvane-admin" \
  node --test tests/http.test.mjs
echo "== HTTP integration tests through lighttpd (sanitizer program)"
suite "HTTP through lighttpd, sanitizer" env CORVANE_ADMIN_PROGRAM="$PWD/build-asan/corvane-admin" \
  node --test tests/http.test.mjs
echo "== concurrent submits through lighttpd: 8 clients, 200 additions (Release program)"
suite "concurrent submits, Release" env CORVANE_ADMIN_PROGRAM="$PWD/build/corvane-admin" \
  node --test tests/concurrency.test.mjs
echo "== concurrent submits through lighttpd (sanitizer program)"
suite "concurrent submits, sanitizer" env CORVANE_ADMIN_PROGRAM="$PWD/build-asan/corvane-admin" \
  node --test tests/concurrency.test.mjs
echo "== the farm: a three-member etcd cluster, two tool instances and three agents, with faults"
suite "farm with etcd, Release" env CORVANE_ADMIN_PROGRAM="$PWD/build/corvane-admin" \
  CORVANE_SYNCD_PROGRAM="$PWD/build/corvane-syncd" node --test tests/farm.test.mjs
echo "== the farm with the sanitizer programs"
suite "farm with etcd, sanitizer" \
  env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  CORVANE_ADMIN_PROGRAM="$PWD/build-asan/corvane-admin" CORVANE_SYNCD_PROGRAM="$PWD/build-asan/corvane-syncd" \
  node --test tests/farm.test.mjs
echo "== the farm over TLS only, with etcd's own least-privileged users and short-lived tokens"
suite "farm over TLS, Release" env CORVANE_ADMIN_PROGRAM="$PWD/build/corvane-admin" \
  CORVANE_SYNCD_PROGRAM="$PWD/build/corvane-syncd" node --test tests/farm_tls.test.mjs
suite "farm over TLS, sanitizer" \
  env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  CORVANE_ADMIN_PROGRAM="$PWD/build-asan/corvane-admin" CORVANE_SYNCD_PROGRAM="$PWD/build-asan/corvane-syncd" \
  node --test tests/farm_tls.test.mjs
echo "== the rollout in waves: a canary and three hosts after it, with check and health commands"
suite "rollout in waves, Release" env CORVANE_ADMIN_PROGRAM="$PWD/build/corvane-admin" \
  CORVANE_SYNCD_PROGRAM="$PWD/build/corvane-syncd" node --test tests/rollout.test.mjs
suite "rollout in waves, sanitizer" \
  env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  CORVANE_ADMIN_PROGRAM="$PWD/build-asan/corvane-admin" CORVANE_SYNCD_PROGRAM="$PWD/build-asan/corvane-syncd" \
  node --test tests/rollout.test.mjs
echo "== the farm's operations: agents of this release and the one before, their logs and metrics"
suite "farm operations, Release" env CORVANE_ADMIN_PROGRAM="$PWD/build/corvane-admin" \
  CORVANE_SYNCD_PROGRAM="$PWD/build/corvane-syncd" node --test tests/farm_ops.test.mjs
suite "farm operations, sanitizer" \
  env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  CORVANE_ADMIN_PROGRAM="$PWD/build-asan/corvane-admin" CORVANE_SYNCD_PROGRAM="$PWD/build-asan/corvane-syncd" \
  node --test tests/farm_ops.test.mjs
echo "== the run command: scripts/serve.sh started, used, stopped and started again"
suite "scripts/serve.sh" node --test tests/serve.test.mjs
echo "== browser tests in headless Chromium: the workflow, and axe-core and screenshots on every kind of page"
suite "browser, headless Chromium" browser_tests
echo "== deployment samples through Debian's lighttpd, Apache httpd and nginx"
suite "deployment samples" bash tests/samples.sh
echo "== the Debian package: built, lintian, dpkg -i, served by Apache, removed, purged"
suite "Debian package" bash tests/package.sh
echo "== fuzz targets, ${fuzz_seconds} s each (clang build in build-fuzz/)"
suite "fuzz, ${fuzz_seconds} s a target" bash scripts/fuzz.sh "$fuzz_seconds"

echo "== all tests passed in $((SECONDS - started)) s"
