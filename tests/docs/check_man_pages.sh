#!/bin/sh
# The man pages render without a warning from man or groff, and each page of section 3 names
# every function and constant of the header it documents, so nothing is added to a header
# undocumented.
#   check_man_pages.sh rered.1 rered.3 rered.h rered_render.3 rered_render.h
set -eu
page1=$1 failed=0
shift

for page in "$page1" "$1" "$3"; do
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

# names PAGE3 HEADER FEWEST: every name of HEADER (its functions and #define'd constants) in PAGE3.
documented() {
  page3=$1 header=$2
  names=$(sed -n -e 's/^RERED_API .*[ *]\([A-Z][A-Z0-9_]*\)(.*/\1/p' \
    -e 's/^[a-z][a-z0-9_ ]*[ *]\(rered_render_[a-z_]*\)(.*/\1/p' \
    -e 's/^#define \([A-Z][A-Z0-9_]*\) .*/\1/p' "$header" | grep -v '^RERED_API')
  [ "$(echo "$names" | wc -l)" -ge "$3" ] || { echo "read too few names from $header"; failed=1; }
  for name in $names; do
    grep -q "\\b$name\\b" "$page3" || { echo "$(basename "$page3") does not mention $name"; failed=1; }
  done
  total=$((${total:-0} + $(echo "$names" | wc -l)))
}
documented "$1" "$2" 23
documented "$3" "$4" 23

[ "$failed" -eq 0 ] && echo "man pages: $total names of the headers documented, no warnings"
exit "$failed"
