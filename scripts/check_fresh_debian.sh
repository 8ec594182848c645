#!/usr/bin/env bash
# By hand, not in CI (it downloads a Debian system and everything the project installs): runs
# the README's two commands, as the README writes them, in a fresh Debian 12 minbase root that
# holds nothing but git and a clean clone of the current commit, and prints how long each took.
#   scripts/check_fresh_debian.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fresh_debian_root.sh
root=build/debian12-fresh
commit=$(git rev-parse HEAD)

make_fresh_root "$root"
inside "$root" sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git >/dev/null 2>&1"
git clone -q --no-local . "$root/root/rered"
git -C "$root/root/rered" checkout -q "$commit"

commands=$(sed -n '/^```sh$/,/^```$/p' README.md | sed -n '2,3p' | sed 's/ *#.*//')
[ "$(wc -l <<<"$commands")" -eq 2 ] || { echo "check_fresh_debian: the README's first block holds no two commands" >&2; exit 1; }
while read -r command; do
  start=$(date +%s)
  echo "== $command"
  if ! inside "$root" bash -c "cd /root/rered && $command" >"build/fresh-debian-$(basename "${command%% *}").log" 2>&1; then
    tail -40 "build/fresh-debian-$(basename "${command%% *}").log"
    echo "check_fresh_debian: '$command' failed after $(($(date +%s) - start)) s on a fresh Debian 12" >&2
    exit 1
  fi
  echo "'$command' passed in $(($(date +%s) - start)) s"
done <<<"$commands"
echo "check_fresh_debian: both README commands passed on a fresh Debian 12 at $commit"
