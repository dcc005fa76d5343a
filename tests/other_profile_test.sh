#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A build with a profile other than the demonstration one, as a maintainer makes it: the
# profile is made with sysmender-profile from files that differ from the demonstration
# files, and the package is built from a package-only build folder. Nothing of it may say
# that the build recognises only the demonstration files, and sysmender-samples is neither
# built nor packaged; the programs take the new profile's files and refuse the
# demonstration files.
# The build folder stays in BUILD/other-profile, so a second run builds only what changed.
# Usage: other_profile_test.sh BUILD SOURCE APP(ON|OFF)
set -euo pipefail
build=$1
source=$2
app=$3
bin=$build/bin
work=$build/other-profile
variant=$work/build
failures=0
problem() { echo "$*"; failures=$((failures + 1)); }
note='recognises only the demonstration'

# Files that are not the demonstration files: the same, with one byte changed in each.
files=$work/files
rm -rf "$files"
mkdir -p "$work"
"$bin/sysmender-samples" "$files" >/dev/null
for file in "$files"/{original,updated}/{MPC2000.SYS,FLOPPY.HFE}; do
  printf '\x5a' | dd of="$file" bs=1 seek=4096 conv=notrunc status=none
done
"$bin/sysmender-profile" --sys-label "Other system 2.0" --hfe-label "Other HFE 2.0" \
  "$files"/{original,updated}/MPC2000.SYS "$files"/{original,updated}/FLOPPY.HFE "$work/profile.new.json" >/dev/null
# Replaced only when it differs, so an unchanged profile leaves the build folder as it is.
cmp -s "$work/profile.new.json" "$work/profile.json" || mv "$work/profile.new.json" "$work/profile.json"
rm -f "$work/profile.new.json"

cmake -S "$source" -B "$variant" -G Ninja -DSYSMENDER_PACKAGE_ONLY=ON -DSYSMENDER_APP="$app" \
  -DSYSMENDER_PROFILE="$work/profile.json" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$variant" -j 2 >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
(cd "$variant" && cpack -G DEB >"$work/cpack.log" 2>&1) || { tail -40 "$work/cpack.log"; exit 1; }

programs=(sysmender-cli)
[ "$app" = ON ] && programs+=(sysmender)
version=$(sed -n '1s/^sysmender (\([^)]*\)).*/\1/p' "$source/packaging/changelog")
for program in "${programs[@]}"; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$variant/bin/$program" --version)
  [ "$out" = "$program $version" ] || problem "$program --version says: $out"
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$variant/bin/$program" --help)
  grep -q "^usage: $program" <<<"$help" || problem "$program --help: $help"
  grep -q "$note" <<<"$help" && problem "$program --help names the demonstration profile"
done

pages=$variant/share/man/man1
[ -e "$pages/sysmender-samples.1" ] && problem "the sysmender-samples page was made"
for page in sysmender sysmender-cli; do
  grep -q '^\.TH' "$pages/$page.1" || problem "$page(1) was not made"
  grep -q "$note" "$pages/$page.1" && problem "$page(1) names the demonstration profile"
  grep -q 'GNU General Public License' "$pages/$page.1" || problem "$page(1) does not name the licence"
done
grep -q "$note" "$variant"/share/metainfo/*.metainfo.xml && problem "the metainfo names the demonstration profile"
[ -e "$variant/bin/sysmender-samples" ] && problem "sysmender-samples was built"
[ -e "$variant/bin/sysmender-profile" ] && problem "sysmender-profile was built"

deb=$(ls "$variant"/sysmender_*.deb)
description=$(dpkg-deb -f "$deb" Description)
grep -q 'Sysmender updates the system file' <<<"$description" || problem "package description: $description"
grep -q "$note" <<<"$description" && problem "the package description names the demonstration profile"
contents=$(dpkg-deb -c "$deb")
grep -q '/usr/bin/sysmender-cli$' <<<"$contents" || problem "the package lacks sysmender-cli"
grep -q 'sysmender-samples' <<<"$contents" && problem "the package holds sysmender-samples"

# The build took the new profile: it identifies the changed files and refuses the others.
inspect=$("$variant/bin/sysmender-cli" --json inspect "$files/original" 2>&1) || problem "inspect: $inspect"
[[ $inspect == *'"label":"Other system 2.0"'*'"state":"original"'* ]] || problem "inspect says: $inspect"
"$bin/sysmender-samples" "$work/demonstration" >/dev/null
if refusal=$(LC_ALL=C "$variant/bin/sysmender-cli" inspect "$work/demonstration/original" 2>&1); then
  problem "the build with the other profile took the demonstration file"
fi
# A build with a genuine profile refuses with the sentence alone: it has no limit to name.
[[ $refusal == "sysmender-cli: $work/demonstration/original: Unsupported file. "* ]] ||
  problem "the build with the other profile refuses with: $refusal"

if ((failures)); then
  exit 1
fi
echo "the build with another profile carries no note, and neither builds nor packages sysmender-samples"
