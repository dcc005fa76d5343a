#!/usr/bin/env bash
# What `cmake --install` lays down, installed under an unusual prefix: exactly the user's
# two programs in bin/, every file the desktop and man look for, and a command that still
# finds its update data relative to itself there.
# Usage: install_tree_test.sh BUILD
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/opt/elsewhere
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
problem() { echo "$*"; failures=$((failures + 1)); }

programs=$(cd "$prefix/bin" && ls | paste -sd' ')
[[ $programs == "sysmender sysmender-cli" ]] || problem "bin/ holds: $programs"

for file in share/sysmender/firmware_patch.json share/applications/sysmender.desktop \
            share/metainfo/org.sysmender.Sysmender.metainfo.xml \
            share/icons/hicolor/scalable/apps/sysmender.svg \
            share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/sysmender.png \
            share/man/man1/sysmender.1.gz share/man/man1/sysmender-cli.1.gz \
            share/bash-completion/completions/sysmender-cli \
            share/doc/sysmender/copyright share/doc/sysmender/changelog.gz; do
  [[ -f $prefix/$file ]] || problem "missing $file"
done

(cd "$root" && "$build/bin/sysmender-samples" demo >/dev/null)
report=$("$prefix/bin/sysmender-cli" --json inspect "$root/demo/original" 2>&1) || problem "inspect failed: $report"
[[ $report == *'"state":"original"'* ]] || problem "the installed command reports: $report"

if ((failures)); then
  exit 1
fi
echo "installed tree complete; the relocated command found its update data"
