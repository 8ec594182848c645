#!/usr/bin/env bash
# Configures and builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in BUILD.   scripts/build_fuzz.sh BUILD
set -euo pipefail
build=${1:?usage: scripts/build_fuzz.sh BUILD}
cd "$(dirname "$0")/.."
cmake -S . -B "$build" -G Ninja -DRERED_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRERED_FUZZ=ON -DRERED_TESTS=OFF -DRERED_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
