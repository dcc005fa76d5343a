#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every catalogue of PO_DIR/LINGUAS, merged with the template TEMPLATE extracted from the
# sources as they are now, must have every message translated and none fuzzy: a text
# added or changed in the code without its translations fails here. msgfmt --check also
# holds each translation's c-format placeholders to its English.
# usage: catalogues_complete.sh PO_DIR TEMPLATE
set -euo pipefail
po_dir=$1
template=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
while read -r language; do
  case "$language" in ''|'#'*) continue ;; esac
  msgmerge --quiet --no-fuzzy-matching -o "$work/$language.po" "$po_dir/$language.po" "$template"
  statistics=$(msgfmt --check --statistics -o /dev/null "$work/$language.po" 2>&1) || status=1
  echo "$language: $statistics"
  if grep -qE 'untranslated|fuzzy|error' <<<"$statistics"; then
    msgattrib --untranslated --no-wrap "$work/$language.po" | grep '^msgid' | sed "s/^/  $language untranslated: /" || true
    status=1
  fi
done < "$po_dir/LINGUAS"
exit $status
