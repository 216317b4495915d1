#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# bounded time, one after the other.
# Usage: fuzz.sh [seconds per target, default 60] [target ...]
#   targets: request_fuzz (a whole CGI request through the program entry),
#            config_fuzz (configuration file read, saved, read again),
#            api_body_fuzz (a JSON API write's request body)
# The seed corpora in the repository (program/fuzz_corpus, config/fuzz_corpus,
# program/api_body_fuzz_corpus) are only read: new inputs go to build-fuzz/corpus/<target>, which later
# runs start from. A finding stops the script with the fuzzer's report; the
# input is kept as build-fuzz/findings/<target>-crash-... and replays with
#   build-fuzz/fuzz/<target> build-fuzz/findings/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(request_fuzz config_fuzz api_body_fuzz)
fi
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: seconds must be a positive number, not '$seconds'" >&2
  exit 2
fi

# Where each target's sources and dictionary live, and its seed corpus when
# it is not the folder's fuzz_corpus.
declare -A folder=([request_fuzz]=program [config_fuzz]=config [api_body_fuzz]=program)
declare -A seeds=([api_body_fuzz]=program/api_body_fuzz_corpus)
for target in "${targets[@]}"; do
  if [[ -z ${folder[$target]:-} ]]; then
    echo "fuzz.sh: unknown target '$target' (request_fuzz, config_fuzz, api_body_fuzz)" >&2
    exit 2
  fi
done

bash scripts/install-deps.sh fuzz

dir=build-fuzz
echo "== ${dir}: configure and build the fuzz targets with clang"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON -DCORVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

mkdir -p "$dir/findings"
for target in "${targets[@]}"; do
  src=${folder[$target]}
  corpus=$dir/corpus/$target
  log=$dir/$target.log
  mkdir -p "$corpus"
  echo "== $target: ${seconds} s"
  # Leaks are findings too; an input that runs for 10 s counts as a hang.
  if ! ASAN_OPTIONS=detect_leaks=1 "$dir/fuzz/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -dict="$src/$target.dict" -artifact_prefix="$dir/findings/$target-" \
      "$corpus" "${seeds[$target]:-$src/fuzz_corpus}" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "== $target: FINDING (full log: $log; inputs in $dir/findings/)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "== $target: ${runs:-?} executions without a finding"
done
