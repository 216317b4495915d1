#!/usr/bin/env bash
# The benchmark: times whole requests (process start to exit) of the
# program on generated configurations of 1,000, 10,000 and 40,000 sites with
# three mirrors each, and on an empty one, together with three floor
# programs built by the same CMake run with the same compiler, flags and
# link options: a getline line counter, a line-by-line copy that is synced
# and renamed over the file (what any save must do at least), and a "hello"
# CGI program. Prints the figures and the six targets:
#   1. linear cost: each request grows at most 4.4 times from 10,000 to
#      40,000 sites;
#   2. close to the reading floor: "EditSites" on 40,000 sites costs at most
#      3 times the line counter on the same file;
#   3. close to the saving floor: every submit on 40,000 sites costs at most
#      2 times the copy floor on the same file (timed with the change
#      history off, CORVANE_HISTORY_VERSIONS=0, which is bounded apart);
#   4. fixed cost: a request on an empty configuration costs at most 1.05
#      times the hello program;
#   5. memory: peak resident memory on 40,000 sites at most 2 times the
#      configuration file's size, for every request;
#   6. many changes as one version: on 40,000 sites a batch of 1,000
#      operations is one version and takes at most 3 times one submit.
# Targets 2, 3 and 5 hold as well for 40,000 sites with an administrator's
# comment before every site ("40000c"), which a save must keep.
# Then runs every Google Benchmark program of the tree, one per folder that
# holds *_bench.cpp files (skip them with --requests-only). Ratios use the
# fastest of repeated runs, which other work on the machine disturbs least;
# the medians are shown beside them. Exits non-zero when a target is missed.
# Last, the farm's figures (bench/farm_bench.mjs): from a save's answer
# until every agent's file holds the new version, against a floor of as
# many processes rewriting the file, and what publishing adds to a submit.
# Usage: bench.sh [--requests-only]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
library=1
[[ ${1:-} == --requests-only ]] && library=0

bash scripts/install-deps.sh build
build=$root/build-bench
echo "== build (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BENCHMARKS=ON >/dev/null
targets=(corvane-admin corvanectl corvane_line_count_floor corvane_copy_floor corvane_hello_cgi_floor
         corvane_run_timed)
# Each folder's *_bench.cpp files make its Google Benchmark program.
library_benches=()
if ((library)); then
  for folder in $(ls -d */ | tr -d /); do
    compgen -G "$folder/*_bench.cpp" >/dev/null || continue
    targets+=("corvane_${folder}_bench")
    library_benches+=("$folder/corvane_${folder}_bench")
  done
fi
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" >/dev/null

program=$build/corvane-admin
timer=$build/bench/corvane_run_timed
data=$build/bench-data
rm -rf "$data"
mkdir -p "$data"

# Configuration files and registry directories: base.cfg stays as generated,
# work.cfg is what the program reads and rewrites, floor.cfg what the copy
# floor rewrites (with the same lines).
setup() {
  local name=$1 sites=$2 comments=${3:-0} dir=$data/$1
  mkdir -p "$dir/registry/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane"
  if ((sites > 0)); then
    awk -v sites="$sites" -v comments="$comments" -f bench/generate_config.awk >"$dir/base.cfg"
  else
    : >"$dir/base.cfg"
  fi
  cp "$dir/base.cfg" "$dir/work.cfg"
  cp "$dir/base.cfg" "$dir/floor.cfg"
  printf '%s\0' "$dir/work.cfg" \
    >"$dir/registry/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane/Configuration file"
}

# The key of the site in the middle, as the generator writes it, and the
# same key URL-encoded for a form body.
middle_key() {
  local sites=$1 i=$(( $1 / 2 ))
  ((i < 1)) && i=1
  local key
  key=$(printf 'www.site%06d.example.com' "$i")
  ((i % 5 == 0)) && key+='|8080'
  echo "$key"
}

# The requests measured: name, query string, form body, text the response
# must hold (so that no error path is timed), and whether the request
# rewrites the file (it is then put back before every run, untimed).
requests_for() {
  local sites=$1 key
  key=$(middle_key "$sites")
  local form_key=${key//|/%7C}
  printf '%s\t%s\t%s\t%s\t%s\n' \
    registry "" "" "Registry configuration" 0 \
    EditSites "Action=EditSites" "" "List of sites to be redirected" 0 \
    SiteSettings "Action=SiteSettings" "SiteURL=$form_key" "Redirection mirrors" 0 \
    DoGeneral "Action=DoGeneral" \
      "LogFile=%2Fvar%2Flog%2Fcorvane%2Fredirect.log&E_AllDisabled_File=%2Fvar%2Fwww%2Fdown.html&B1=Submit" \
      "CFG file saved!" 1 \
    DoAddSite "Action=DoAddSite" "SiteURL=new.site.example.org&Port=80" \
      "new.site.example.org" 1 \
    DoSiteSettings "Action=DoSiteSettings" \
      "MirrorURL=mirror9.new.example.net&MirrorPort=80&Weight=5&SiteURL=$form_key&Add=Add" \
      "mirror9.new.example.net" 1 \
    DoRemoveSite "Action=DoRemoveSite" "SiteURL=$form_key&B1=Remove" "CFG file saved!" 1
}

runs_for() {
  case $1 in
    empty) echo 300 ;;
    1000) echo 31 ;;
    10000) echo 11 ;;
    *) echo 7 ;;
  esac
}

results=$data/results.tsv
: >"$results"

# Every timed request runs with the change history off: a submit is then
# compared with the copy floor alone.
export CORVANE_HISTORY_VERSIONS=0

# Times one request; appends "config request min median peakKB kind" to
# results, the kind being "submit" for a request that rewrites the file.
measure() {
  local config=$1 name=$2 query=$3 body=$4 expect=$5 rewrites=$6
  local dir=$data/$config runs prepare="" input="" method=GET
  runs=$(runs_for "$config")
  # A request with a form body comes from a form, which posts.
  if [[ -n $body ]]; then
    input=$dir/body-$name
    printf '%s' "$body" >"$input"
    method=POST
  fi
  ((rewrites)) && prepare="cp '$dir/base.cfg' '$dir/work.cfg'"
  # One untimed run whose response is checked.
  cp "$dir/base.cfg" "$dir/work.cfg"
  local response
  response=$(CORVANE_REGISTRY=$dir/registry QUERY_STRING=$query CONTENT_LENGTH=${#body} \
    REQUEST_METHOD=$method "$program" <"${input:-/dev/null}")
  if [[ $config != empty && $response != *"$expect"* ]]; then
    echo "bench.sh: request $name on $config did not answer as expected" >&2
    exit 1
  fi
  local figures
  figures=$(CORVANE_REGISTRY=$dir/registry QUERY_STRING=$query CONTENT_LENGTH=${#body} \
    REQUEST_METHOD=$method "$timer" "$runs" 1 "$prepare" "$input" -- "$program")
  local kind=page
  ((rewrites)) && kind=submit
  printf '%s\t%s\t%s\t%s\n' "$config" "$name" "${figures// /$'\t'}" "$kind" >>"$results"
}

floor() {
  local config=$1 name=$2 runs
  runs=$(runs_for "$config")
  shift 2
  local figures
  figures=$("$timer" "$runs" 1 "" "" -- "$@")
  printf '%s\t%s\t%s\t%s\n' "$config" "$name" "${figures// /$'\t'}" floor >>"$results"
}

echo "== generating configurations"
setup empty 0
for n in 1000 10000 40000; do setup "$n" "$n"; done
setup 40000c 40000 1

echo "== timing whole requests (fastest and median of repeated runs)"
# The fixed-cost pair takes a few milliseconds a run, so a passing burst of
# other work on the machine moves its ratio a lot: it is timed in alternating
# rounds, and each side's fastest run over all rounds counts.
for round in 1 2 3 4 5; do
  floor empty hello-floor "$build/bench/corvane_hello_cgi_floor"
  measure empty registry "" "" "" 0
done
for n in 1000 10000 40000 40000c; do
  floor "$n" getline-floor "$build/bench/corvane_line_count_floor" "$data/$n/base.cfg"
  floor "$n" copy-floor "$build/bench/corvane_copy_floor" "$data/$n/floor.cfg"
  while IFS=$'\t' read -r name query body expect rewrites; do
    measure "$n" "$name" "$query" "$body" "$expect" "$rewrites"
  done < <(requests_for "${n%c}")
done

size40=$(stat -c %s "$data/40000/base.cfg")
size40c=$(stat -c %s "$data/40000c/base.cfg")
awk -F'\t' -v size40="$size40" -v size40c="$size40c" '
  { key = $1 "/" $2
    if (!(key in min) || $3 < min[key]) min[key] = $3
    med[key] = $4; if ($5 > rss[key]) rss[key] = $5
    if (!($2 in seen) && $6 != "floor") { seen[$2] = 1; order[++n] = $2; kind[$2] = $6 } }
  function verdict(ratio, bound) {
    ok = ratio <= bound; failed += !ok
    return ok ? "holds" : "MISSED"
  }
  END {
    printf "\n%-16s %-8s %12s %12s %12s\n", "request", "sites", "fastest ms", "median ms", "peak KiB"
    split("empty 1000 10000 40000 40000c", configs, " ")
    floors[1] = "hello-floor"; floors[2] = "getline-floor"; floors[3] = "copy-floor"
    for (c = 1; c <= 5; ++c) {
      for (k = -2; k <= n; ++k) {
        r = k <= 0 ? floors[k + 3] : order[k]
        key = configs[c] "/" r
        if (key in min) printf "%-16s %-8s %12.2f %12.2f %12d\n", r, configs[c], min[key], med[key], rss[key]
      }
    }
    failed = 0
    printf "\nTarget 1, linear cost: time on 40,000 sites / time on 10,000 sites, at most 4.4\n"
    for (k = 1; k <= n; ++k) {
      ratio = min["40000/" order[k]] / min["10000/" order[k]]
      printf "  %-16s %6.2f  %s\n", order[k], ratio, verdict(ratio, 4.4)
    }
    split("40000 40000c", large, " ")
    for (c = 1; c <= 2; ++c) {
      g = large[c]
      ratio = min[g "/EditSites"] / min[g "/getline-floor"]
      printf "Target 2, near the reading floor: EditSites / getline line counter on %s sites (%.2f / %.2f ms), at most 3\n", g, min[g "/EditSites"], min[g "/getline-floor"]
      printf "  %-16s %6.2f  %s\n", "EditSites", ratio, verdict(ratio, 3)
    }
    for (c = 1; c <= 2; ++c) {
      g = large[c]
      printf "Target 3, near the saving floor: submit / copy floor on %s sites (copy floor %.2f ms), at most 2\n", g, min[g "/copy-floor"]
      for (k = 1; k <= n; ++k) {
        if (kind[order[k]] != "submit") continue
        ratio = min[g "/" order[k]] / min[g "/copy-floor"]
        printf "  %-16s %6.2f  %s\n", order[k], ratio, verdict(ratio, 2)
      }
    }
    ratio = min["empty/registry"] / min["empty/hello-floor"]
    printf "Target 4, fixed cost: registry page on an empty configuration / hello CGI (%.2f / %.2f ms), at most 1.05\n", min["empty/registry"], min["empty/hello-floor"]
    printf "  %-16s %6.2f  %s\n", "registry", ratio, verdict(ratio, 1.05)
    sizes["40000"] = size40; sizes["40000c"] = size40c
    for (c = 1; c <= 2; ++c) {
      g = large[c]
      printf "Target 5, memory: peak resident memory on %s sites / file size (%d bytes), at most 2\n", g, sizes[g]
      for (k = 1; k <= n; ++k) {
        ratio = rss[g "/" order[k]] * 1024 / sizes[g]
        printf "  %-16s %6.2f  %s\n", order[k], ratio, verdict(ratio, 2)
      }
    }
    printf "\n%s\n", failed ? failed " target figure(s) missed" : "all targets hold"
    exit failed ? 1 : 0
  }' "$results" || status=$?

if ((library)); then
  echo
  echo "== library benchmarks (Google Benchmark)"
  for b in "${library_benches[@]}"; do
    echo "-- $b"
    "$build/$b" --benchmark_min_time=0.2
  done
fi
# The JSON API beside the pages and forms it stands for, on 40,000 sites,
# with the history off as above: a page of 100 sites against the site list
# page, and one site added against the new-site form's submit. Figures
# only: the API is held to no target of its own.
api_requests() {
  local dir=$data/40000 runs name method path query body type expect rewrites
  runs=$(runs_for 40000)
  echo
  echo "== the JSON API against the pages, 40,000 sites (fastest and median of $runs runs)"
  printf '%-28s %12s %12s %12s\n' request "fastest ms" "median ms" "peak KiB"
  while IFS='#' read -r name method path query body type expect rewrites; do
    local input=/dev/null prepare=""
    if [[ -n $body ]]; then
      input=$dir/body-api-${name//[^A-Za-z]/}
      printf '%s' "$body" >"$input"
    fi
    ((rewrites)) && prepare="cp '$dir/base.cfg' '$dir/work.cfg'"
    local -a vars=(CORVANE_REGISTRY="$dir/registry" REQUEST_METHOD="$method" QUERY_STRING="$query"
                   CONTENT_LENGTH="${#body}" CONTENT_TYPE="$type" HTTP_IF_MATCH='*')
    [[ -n $path ]] && vars+=(PATH_INFO="$path")
    cp "$dir/base.cfg" "$dir/work.cfg"
    if [[ $(env "${vars[@]}" "$program" <"$input") != *"$expect"* ]]; then
      echo "bench.sh: $name on 40,000 sites did not answer as expected" >&2
      exit 1
    fi
    local figures
    figures=$(env "${vars[@]}" "$timer" "$runs" 1 "$prepare" "$input" -- "$program")
    printf '%-28s %12.2f %12.2f %12d\n' "$name" $figures
  done <<'REQUESTS'
GET /api/v1/sites?limit=100#GET#/api/v1/sites#limit=100###"total":40000#0
EditSites page#GET##Action=EditSites###List of sites to be redirected#0
POST /api/v1/sites#POST#/api/v1/sites##{"url": "new.site.example.org"}#application/json#Status: 201#1
DoAddSite submit#POST##Action=DoAddSite#SiteURL=new.site.example.org&Port=80#application/x-www-form-urlencoded#new.site.example.org#1
REQUESTS
}
api_requests

# Many changes as one version, on 40,000 sites: one batch of 1,000
# operations spread over the file (250 sites added, 250 mirrors added, 250
# mirrors changed, 250 sites removed) against one submit of the new-site
# form. Target 6: the batch is one version (checked once with the history
# on) and takes at most 3 times the single submit (both timed with the
# history off, as the submits above).
batch_request() {
  local dir=$data/40000 runs body=$data/40000/body-batch
  runs=$(runs_for 40000)
  awk 'BEGIN {
    printf "{\"operations\": ["
    for (k = 0; k < 250; ++k) {
      printf "%s{\"op\": \"addSite\", \"url\": \"batch%04d.example.org\"}", (k ? ", " : ""), k
      printf ", {\"op\": \"addMirror\", \"site\": \"www.site%06d.example.com\", \"url\": \"mirror9.site%06d.example.net\", \"weight\": 4}", 160 * k + 1, 160 * k + 1
      printf ", {\"op\": \"changeMirror\", \"site\": \"www.site%06d.example.com\", \"mirror\": \"mirror1.site%06d.example.net\", \"weight\": 7, \"disabled\": true}", 160 * k + 41, 160 * k + 41
      printf ", {\"op\": \"removeSite\", \"site\": \"www.site%06d.example.com\"}", 160 * k + 81
    }
    printf "]}"
  }' >"$body"
  local size
  size=$(stat -c %s "$body")
  local -a vars=(CORVANE_REGISTRY="$dir/registry" REQUEST_METHOD=POST PATH_INFO=/api/v1/changes
                 CONTENT_LENGTH="$size" CONTENT_TYPE=application/json HTTP_IF_MATCH='*')
  # One version: the history on, in a directory of its own beside the file.
  cp "$dir/base.cfg" "$dir/work.cfg"
  rm -rf "$dir/work.cfg.history" "$dir"/.work.cfg.history
  local answer versions
  answer=$(env -u CORVANE_HISTORY_VERSIONS "${vars[@]}" "$program" <"$body")
  if [[ $answer != *'"summary":"1000 changes: 250 sites added, 250 sites removed, 250 mirrors added, 250 mirrors changed"'* ]]; then
    echo "bench.sh: the batch on 40,000 sites did not answer as expected: ${answer:0:400}" >&2
    exit 1
  fi
  versions=$(env -u CORVANE_HISTORY_VERSIONS CORVANE_REGISTRY="$dir/registry" REQUEST_METHOD=GET \
    PATH_INFO=/api/v1/history QUERY_STRING= CONTENT_LENGTH=0 "$program" </dev/null |
    sed -n 's/.*"total":\([0-9]*\).*/\1/p')
  rm -rf "$dir/work.cfg.history" "$dir"/.work.cfg.history
  local prepare="cp '$dir/base.cfg' '$dir/work.cfg'"
  local batch single
  batch=$(env "${vars[@]}" "$timer" "$runs" 1 "$prepare" "$body" -- "$program")
  printf '%s' "SiteURL=new.site.example.org&Port=80" >"$dir/body-single"
  single=$(CORVANE_REGISTRY=$dir/registry QUERY_STRING=Action=DoAddSite CONTENT_LENGTH=36 \
    REQUEST_METHOD=POST "$timer" "$runs" 1 "$prepare" "$dir/body-single" -- "$program")
  echo
  echo "== many changes as one version, 40,000 sites (fastest and median of $runs runs)"
  printf '%-40s %12s %12s %12s\n' request "fastest ms" "median ms" "peak KiB"
  printf '%-40s %12.2f %12.2f %12d\n' "POST /api/v1/changes (1,000 operations)" $batch
  printf '%-40s %12.2f %12.2f %12d\n' "DoAddSite submit (one change)" $single
  awk -v batch="${batch%% *}" -v single="${single%% *}" -v versions="$versions" -v bytes="$size" '
    BEGIN {
      ratio = batch / single
      one = versions == 2
      printf "Target 6, a batch of 1,000 operations (%d bytes) is one version: %s (the history holds %s: the file before and the batch)\n", bytes, one ? "holds" : "MISSED", versions
      printf "  and takes at most 3 times one submit: %.2f / %.2f ms = %.2f  %s\n", batch, single, ratio, ratio <= 3 ? "holds" : "MISSED"
      exit (one && ratio <= 3) ? 0 : 1
    }'
}
batch_request || status=$?

# The change history's cost: a separate script, run here too.
echo
bash scripts/bench_history.sh "$build" || status=$?

# The farm: a three-member etcd cluster and real agents (bench/farm_bench.mjs).
echo
bash scripts/install-deps.sh farm
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target corvane-syncd corvane_copy_floor >/dev/null
node bench/farm_bench.mjs "$build" || status=$?
exit "${status:-0}"
