#!/usr/bin/env bash
# The cost of the change history: the same submit (DoGeneral, which saves
# the whole file) on a generated configuration of 40,000 sites with three
# mirrors each, timed as whole requests with the history kept (the default)
# and with it turned off (CORVANE_HISTORY_VERSIONS=0), in alternating
# rounds so that a burst of other work cannot fall on one side only. The
# fastest run of each side counts. Target: with history at most 1.5 times
# without. Also prints each side's peak resident memory.
# Exits non-zero when the target is missed.
# Usage: bench_history.sh [BUILD_DIR]   (default build-bench, as bench.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-$root/build-bench}

bash scripts/install-deps.sh build
echo "== build (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target corvane-admin corvane_run_timed >/dev/null
program=$build/corvane-admin
timer=$build/bench/corvane_run_timed

data=$build/bench-history
rm -rf "$data"
mkdir -p "$data/registry/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane"
awk -v sites=40000 -f bench/generate_config.awk >"$data/work.cfg"
printf '%s\0' "$data/work.cfg" \
  >"$data/registry/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane/Configuration file"
body=$data/body
printf '%s' 'LogFile=%2Fvar%2Flog%2Fcorvane%2Fredirect.log&E_AllDisabled_File=&B1=Submit' >"$body"

# One submit as the web server runs it; $1 is the history's version limit.
submit() {
  CORVANE_REGISTRY=$data/registry CORVANE_HISTORY_VERSIONS=$1 QUERY_STRING=Action=DoGeneral \
    REQUEST_METHOD=POST REMOTE_USER=bench CONTENT_LENGTH=$(stat -c %s "$body") "${@:2}"
}

# Checked, untimed: the submit saves, and with history it records a version.
response=$(submit 100 "$program" <"$body")
[[ $response == *"CFG file saved!"* && $response != *"not be recorded"* ]] || {
  echo "bench_history.sh: the submit did not save and record" >&2
  exit 1
}

results=$data/results.tsv
: >"$results"
echo "== timing DoGeneral on 40,000 sites ($(stat -c %s "$data/work.cfg") bytes), 5 rounds of 3 runs"
for round in 1 2 3 4 5; do
  for side in 100 0; do
    figures=$(submit "$side" "$timer" 3 0 "" "$body" -- "$program")
    printf '%s\t%s\n' "$side" "${figures// /$'\t'}" >>"$results"
  done
done
echo "versions kept: $(ls "$data/.work.cfg.history" | wc -l), $(du -sh "$data/.work.cfg.history" | cut -f1)"
awk -F'\t' '
  { if (!($1 in min) || $2 < min[$1]) min[$1] = $2; if ($4 > rss[$1]) rss[$1] = $4 }
  END {
    printf "%-16s %12s %12s\n", "DoGeneral", "fastest ms", "peak KiB"
    printf "%-16s %12.2f %12d\n", "with history", min[100], rss[100]
    printf "%-16s %12.2f %12d\n", "without", min[0], rss[0]
    ratio = min[100] / min[0]
    ok = ratio <= 1.5
    printf "Target: with history / without, at most 1.5\n  %-16s %6.2f  %s\n", "DoGeneral", ratio, ok ? "holds" : "MISSED"
    exit ok ? 0 : 1
  }' "$results"
