#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The licence line of every source file: the project's own files must carry it, and the
# checker must find a file without it and put the line where each kind of file wants it.
# Usage: license_headers_test.sh TOOL PROJECT
set -euo pipefail
tool=$1
project=$2
failures=0
problem() { echo "$*"; failures=$((failures + 1)); }

"$tool" check "$project" || problem "the project's files above lack the licence line"

# A small tree outside git, one file of each comment style, none with the line yet.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
line='SPDX-License-Identifier: GPL-3.0-or-later'
printf 'int main() {}\n' >"$tree/main.cc"
printf '#!/bin/sh\necho hi\n' >"$tree/run"
chmod +x "$tree/run"
printf 'x(1)\n\n# NAME\n' >"$tree/x.1.scd"
printf '<?xml version="1.0"?>\n<a/>\n' >"$tree/meta.xml.in"
printf '{"data": true}\n' >"$tree/data.json"
printf 'what kind?\n' >"$tree/NOTES"

report=$("$tool" check "$tree" 2>&1) && problem "check passed a tree without licence lines"
for file in main.cc run x.1.scd meta.xml.in NOTES; do
  grep -q "^$file: " <<<"$report" || problem "check did not name $file: $report"
done
grep -q '^data.json' <<<"$report" && problem "check asked data for a licence line"

rm "$tree/NOTES"
"$tool" add "$tree" >/dev/null
"$tool" check "$tree" >/dev/null || problem "check fails after add"
expect() { [ "$(sed -n "$2p" "$tree/$1")" = "$3" ] || problem "$1 line $2: $(sed -n "$2p" "$tree/$1")"; }
expect main.cc 1 "// $line"
expect run 1 '#!/bin/sh'
expect run 2 "# $line"
expect x.1.scd 1 'x(1)'
expect x.1.scd 2 "; $line"
expect meta.xml.in 2 "<!-- $line -->"
[ -x "$tree/run" ] || problem "add took run's execute permission"
[ "$(cat "$tree/data.json")" = '{"data": true}' ] || problem "add changed data.json"
before=$(cat "$tree/main.cc")
"$tool" add "$tree" >/dev/null
[ "$(cat "$tree/main.cc")" = "$before" ] || problem "a second add changed main.cc"

if ((failures)); then
  exit 1
fi
echo "every source file carries the licence line; the checker finds and adds it"
