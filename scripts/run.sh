#!/usr/bin/env bash
# Installs what the project needs, builds the release program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DMIREVALE_SANITIZE=OFF \
      -DMIREVALE_BUILD_TESTS=OFF -DMIREVALE_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
exec build/bin/mirevale_app "$@"
