#!/usr/bin/env bash
# Installs what the project needs from Debian's packages; quick when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  librtmidi-dev libasound2-dev libjack-jackd2-dev jackd2
  libfluidsynth-dev libglib2.0-dev timgm6mb-soundfont
  libsndfile1-dev libsamplerate0-dev portaudio19-dev
  libcairo2-dev libfontconfig-dev fonts-dejavu-core # the level picture and its labels
  fluidsynth # the program: bench/render_against_file_renderer.sh compares against it
  flac sox # decoders that read back what rered streams into a pipe
  python3-pytest python3-numpy python3-distributed # the Python package's tests and batch renders
  help2man man-db # the man pages, and the check that they render
  dpkg-dev file # the Debian package: dpkg-shlibdeps and dpkg-architecture, and the file utility CPack runs
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
