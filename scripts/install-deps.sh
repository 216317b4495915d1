#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they
# are missing. Usage: install-deps.sh [build|test|serve]
set -euo pipefail

want=(g++ cmake make libgtest-dev libbenchmark-dev)

missing=()
for p in "${want[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
