#!/usr/bin/env bash
# The main job: builds the project and runs the demo song through the library.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target rered_host >/dev/null
build/release/out/rered info demo/maple-leaf-rag.mid
