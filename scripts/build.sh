#!/usr/bin/env bash
# Builds the whole tree without sanitizers into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DPV_SANITIZE=none >/dev/null
cmake --build build/release -j"$jobs"
