#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (FUZZ_SECONDS, default
# 60). Not part of CI. Inputs that crash land in build-fuzz/artifacts/; add each one as a case
# of the parser's tables before fixing it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREVALE_FUZZ=ON -DMIREVALE_BUILD_TESTS=OFF -DMIREVALE_BUILD_BENCH=OFF
cmake --build build-fuzz --target fuzz_local_subtitles -j "$(nproc)"

# The seeds are kept in the tree; what the fuzzer finds stays in the build folder.
corpus=build-fuzz/corpus/local_subtitles
mkdir -p "$corpus" build-fuzz/artifacts
cp -n fuzz/corpus/* "$corpus"/ 2>/dev/null || true
build-fuzz/bin/fuzz/fuzz_local_subtitles "$corpus" \
  -dict=fuzz/subtitles.dict -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1
