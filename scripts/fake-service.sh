#!/usr/bin/env bash
# Starts the fake learning service on 127.0.0.1 with the sample course, and builds a copy of the
# application that talks to it (build-fake/bin/mirevale_app).
#
#   scripts/fake-service.sh [port]       # default 8787
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8787}"
scripts/deps.sh
cmake -S . -B build-fake -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Release -DMIREVALE_SANITIZE=OFF -DMIREVALE_BUILD_TESTS=ON \
      -DMIREVALE_BUILD_BENCH=OFF -DMIREVALE_API_BASE_URL="http://127.0.0.1:${port}" >/dev/null
cmake --build build-fake --target fake_learning_service mirevale_app app -j "$(nproc)"
echo "In another terminal: build-fake/bin/mirevale_app"
exec build-fake/bin/fake_learning_service --port "${port}"
