#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` lays down, installed under an unusual prefix: exactly the user's
# programs in bin/, every file the desktop and man look for, and a command that still
# finds its update data relative to itself there.
# With the demonstration profile (DEMONSTRATION=ON), sysmender-samples and its page too.
# Usage: install_tree_test.sh BUILD DEMONSTRATION
set -euo pipefail
build=$1
demonstration=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/opt/elsewhere
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
problem() { echo "$*"; failures=$((failures + 1)); }

expected="sysmender sysmender-cli"
pages=(sysmender sysmender-cli)
if [[ $demonstration == ON ]]; then
  expected+=" sysmender-samples"
  pages+=(sysmender-samples)
fi
programs=$(cd "$prefix/bin" && LC_ALL=C ls | paste -sd' ')
[[ $programs == "$expected" ]] || problem "bin/ holds: $programs"
installed_pages=$(cd "$prefix/share/man/man1" && ls | sed 's/\.1\.gz$//' | LC_ALL=C sort | paste -sd' ')
[[ $installed_pages == "$(printf '%s\n' "${pages[@]}" | LC_ALL=C sort | paste -sd' ')" ]] ||
  problem "man1/ holds: $installed_pages"

for file in share/sysmender/firmware_patch.json share/applications/sysmender.desktop \
            share/metainfo/org.sysmender.Sysmender.metainfo.xml \
            share/icons/hicolor/scalable/apps/sysmender.svg \
            share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/sysmender.png \
            share/man/man1/sysmender.1.gz share/man/man1/sysmender-cli.1.gz \
            share/bash-completion/completions/sysmender-cli \
            share/doc/sysmender/copyright share/doc/sysmender/changelog.gz share/doc/sysmender/owners.md; do
  [[ -f $prefix/$file ]] || problem "missing $file"
done

samples=$build/bin/sysmender-samples
[[ $demonstration == ON ]] && samples=$prefix/bin/sysmender-samples
(cd "$root" && "$samples" demo >/dev/null)
report=$("$prefix/bin/sysmender-cli" --json inspect "$root/demo/original" 2>&1) || problem "inspect failed: $report"
[[ $report == *'"state":"original"'* ]] || problem "the installed command reports: $report"

if ((failures)); then
  exit 1
fi
echo "installed tree complete; the relocated command found its update data"
