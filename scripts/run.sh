#!/usr/bin/env bash
# Installs what is missing, builds Chimewick and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHIMEWICK_TESTS=OFF -DCHIMEWICK_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/bin/Chimewick "$@"
