#!/usr/bin/env bash
# Builds with warnings as errors and runs every test, installs into a temporary prefix and builds
# against it, makes the Debian package; then runs the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and the fuzz
# targets for a bounded time. Fails on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${RERED_FUZZ_SECONDS:-60}

# Tests that need a MIDI or audio server get a JACK server with its dummy backend.
source scripts/jack_server.sh
start_jack_server
trap stop_jack_server EXIT

run_suite() { # name, ctest arguments...
  local dir=build/$1
  shift
  echo "== $dir"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

# Configured for /usr as the Debian package wants; check_install.sh installs elsewhere all the same.
cmake -S . -B build/release -G Ninja -DRERED_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
run_suite release
echo "== install"
scripts/check_install.sh build/release
scripts/package_deb.sh build/release
echo "== python"
RERED_BUILD_DIR=$PWD/build/release /usr/bin/python3 -m pytest -q python/

cmake -S . -B build/asan -G Ninja -DRERED_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
  -DRERED_SANITIZE=address,undefined -DRERED_BENCH=OFF >/dev/null
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/scripts/lsan_suppressions.txt \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite asan

cmake -S . -B build/tsan -G Ninja -DRERED_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
  -DRERED_SANITIZE=thread -DRERED_BENCH=OFF >/dev/null
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan_suppressions.txt run_suite tsan -L concurrency

scripts/build_fuzz.sh build/fuzz
scripts/run_fuzzers.sh build/fuzz "$fuzz_seconds"
