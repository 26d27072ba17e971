#!/usr/bin/env bash
# Starts the fake learning service on 127.0.0.1 with the sample account, and builds a copy of the
# application that talks to it (build-fake/bin/mirevale_app).
#
#   scripts/fake-service.sh [port] [--slow MS] [--fail-every N]     # port: default 8787
#
# --slow delays every answer, --fail-every refuses every N-th request with 503, to see the
# screens' waiting and failure states by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
port=8787
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
  port="$1"
  shift
fi
scripts/deps.sh
cmake -S . -B build-fake -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Release -DMIREVALE_SANITIZE=OFF -DMIREVALE_BUILD_TESTS=ON \
      -DMIREVALE_BUILD_BENCH=OFF -DMIREVALE_API_BASE_URL="http://127.0.0.1:${port}" >/dev/null
cmake --build build-fake --target fake_learning_service mirevale_app app -j "$(nproc)"
echo "In another terminal: build-fake/bin/mirevale_app"
exec build-fake/bin/fake_learning_service --port "${port}" "$@"
