#!/usr/bin/env bash
# Installs what the project needs, builds the sanitizer test build and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build-test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREVALE_SANITIZE=ON \
      -DMIREVALE_BUILD_BENCH=ON -DMIREVALE_WINDOWS_HOST=ON
build_start=$SECONDS
cmake --build build-test -j "$(nproc)"
build_seconds=$((SECONDS - build_start))
printf 'build: %dm%02ds on %s cores, load average %s\n' $((build_seconds / 60)) $((build_seconds % 60)) \
  "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
# The keyring test needs a Secret Service; screen tests that start the real program need X.
# A test entry that fails gets a second run (its output stays in the log): on a loaded two-core
# machine a few timed waits can miss once; an entry that fails twice fails the run.
export QT_QPA_PLATFORM=offscreen
scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1200x24" \
  ctest --test-dir build-test --output-on-failure --repeat until-pass:2 -j "$(nproc)" "$@"
