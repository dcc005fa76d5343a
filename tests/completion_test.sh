#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of sysmender-cli, run as bash runs it: COMP_WORDS and COMP_CWORD
# set, the function called, COMPREPLY read. Real files in a temporary folder stand for a
# user's disks. Usage: completion_test.sh COMPLETION_FILE
set -u
source "$1"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cd "$root"
mkdir -p disks "disks/sys folder" empty fake.img.backup-9
touch -- a.img B.IMG c.Hfe notes.txt img.txt -odd.img \
  disks/D.img disks/D.img.backup-1111 disks/D.img.backup-2222 disks/E.img.backup-3333 \
  "disks/sys folder/mpc2000.sys" "disks/sys folder/mpc2000.sys.backup-4444" \
  "disks/sys folder/MPC2000.SYS.backup-5555"

# Completes the last of the given words; prints the offers sorted, joined by "|".
offers() {
  COMP_WORDS=(sysmender-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _sysmender_cli
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|'
}

locations='-odd.img|B.IMG|a.img|c.Hfe|disks|empty|fake.img.backup-9'
failures=0
# words after the command, separated by "," (the last is the one being completed)
# => the offers expected
while IFS= read -r line; do
  words=${line%% =>*}
  expected=${line#*=>}
  expected=${expected# }
  IFS=',' read -r -a argv <<<"$words"
  [[ $words == *, ]] && argv+=("")
  actual=$(offers "${argv[@]}")
  if [[ $actual != "$expected" ]]; then
    printf 'completing [%s]\n  expected: %s\n  offered:  %s\n' "$words" "$expected" "$actual"
    failures=$((failures + 1))
  fi
done <<EOT
, => apply|backups|help|inspect|recover|restore
help, => apply|backups|inspect|json|recover|restore
help,re => recover|restore
help,json, =>
re => recover|restore
-- => --|--help|--json|--progress|--quiet|--version
--json,ap => apply
--json,-- => --|--help|--json|--progress|--quiet|--version
--version, =>
frobnicate, =>
apply,-- => --|--json|--progress|--quiet
--q => --quiet
-q,ap => apply
apply,--quiet,a => a.img
apply, => ${locations/-odd.img|/}
apply,a.img, => ${locations/-odd.img|/}
inspect,--, => $locations
apply,--,- => -odd.img
backups,B => B.IMG
backups,c => c.Hfe
inspect,disks/ => disks/D.img|disks/sys folder
inspect,disks/sys\ f => disks/sys folder
inspect,'disks/sys f => disks/sys folder
restore,disks/E => 
recover, => ${locations/-odd.img|/}
recover,disks/D.img, => disks/D.img.backup-1111|disks/D.img.backup-2222
recover,disks/D.img,disks/D.img.backup-2 => disks/D.img.backup-2222
recover,disks/sys folder, => disks/sys folder/mpc2000.sys.backup-4444
recover,disks/sys\ folder, => disks/sys folder/mpc2000.sys.backup-4444
recover,empty, =>
recover,disks/E.img, => disks/E.img.backup-3333
recover,disks/D.img,disks/D.img.backup-1111, =>
EOT

if ((failures)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "every completion case passed"
