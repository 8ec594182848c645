#!/usr/bin/env bash
# The main job: builds the project and renders the demo song through the library and its
# synthesizer driver into a WAV file, with a picture of the channel levels beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target rered_host >/dev/null

out=build/demo
mkdir -p "$out"
build/release/out/rered render demo/maple-leaf-rag.mid -o "$out/maple-leaf-rag.wav" --meters "$out/maple-leaf-rag.png"
echo "demo: $(pwd)/$out/maple-leaf-rag.wav"
