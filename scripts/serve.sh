#!/usr/bin/env bash
# Builds the administration tool and serves it on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)"
echo "Built. Serving is not available yet: the CGI program and the web-server set-up are still missing." >&2
exit 1
