#!/usr/bin/env bash
# Builds corvane-syncd as the previous release shipped it, for the test of
# a mixed farm: the commit that tests/previous-release names, taken from
# this repository's own history, built into DIR/<commit>/ (default
# build/previous-agent/), where a second run finds it and builds nothing.
# Prints the program's path.
#   scripts/previous-agent.sh [DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(grep -v '^#' "$root/tests/previous-release" | head -n 1)
out=${1:-$root/build/previous-agent}/$commit
program=$out/build/corvane-syncd
if [[ -x $program ]]; then
  echo "$program"
  exit 0
fi
if ! git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "previous-agent.sh: commit $commit is not in this clone's history;" \
    "fetch it, or name a built agent in CORVANE_PREVIOUS_SYNCD_PROGRAM" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out/src"
git -C "$root" archive "$commit" | tar -x -C "$out/src"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if ! { cmake -S "$out/src" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BENCHMARKS=OFF "${launcher[@]}" &&
  cmake --build "$out/build" -j2 --target corvane-syncd; } >"$out/build.log" 2>&1; then
  echo "previous-agent.sh: the build failed; its log: $out/build.log" >&2
  exit 1
fi
echo "$program"
