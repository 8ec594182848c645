#!/bin/sh
# The man pages render without a warning from man or groff, and rered(3) names every function
# and constant of the header it documents, so nothing is added to the header undocumented.
#   check_man_pages.sh rered.1 rered.3 rered.h
set -eu
page1=$1 page3=$2 header=$3
failed=0

for page in "$page1" "$page3"; do
  complaints=$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null || echo "man failed on $page")
  if [ -n "$complaints" ]; then
    printf '%s:\n%s\n' "$page" "$complaints"
    failed=1
  fi
  if ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep . >/dev/null; then
    echo "$page renders empty"
    failed=1
  fi
done

names=$(sed -n -e 's/^RERED_API .*[ *]\([A-Z][A-Z0-9_]*\)(.*/\1/p' \
  -e 's/^#define \([A-Z][A-Z0-9_]*\) .*/\1/p' "$header" | grep -v '^RERED_API')
[ "$(echo "$names" | wc -l)" -ge 23 ] || { echo "read too few names from $header"; failed=1; }
for name in $names; do
  grep -q "\\b$name\\b" "$page3" || { echo "rered(3) does not mention $name"; failed=1; }
done

[ "$failed" -eq 0 ] && echo "man pages: $(echo "$names" | wc -l) names of the header documented, no warnings"
exit "$failed"
