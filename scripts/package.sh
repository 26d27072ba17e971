#!/usr/bin/env bash
# Makes the Debian package from a Release build in build-package/: build-package/mirevale_*.deb.
# Install it with `sudo apt install ./build-package/mirevale_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
      -DMIREVALE_SANITIZE=OFF -DMIREVALE_BUILD_TESTS=OFF -DMIREVALE_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build-package --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
(cd build-package && cpack -G DEB)
ls build-package/mirevale_*.deb
