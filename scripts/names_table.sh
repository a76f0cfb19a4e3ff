#!/usr/bin/env bash
# Writes the table of the plant's variable names into docs/names.md, between its marker
# lines, from the program itself (zarionctl get --names); tst_variablenames fails when the
# file and the program disagree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
zarionctl="${ZARIONCTL:-${BUILD_DIR:-$root/build}/src/zarionctl}"
doc="$root/docs/names.md"
table="$(mktemp)"
trap 'rm -f "$table"' EXIT
"$zarionctl" get --names >"$table"
awk -v table="$table" '
    /^<!-- names:begin -->$/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
    /^<!-- names:end -->$/ { skip = 0 }
    !skip { print }
' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
