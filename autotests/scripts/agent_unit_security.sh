#!/usr/bin/env bash
# An agent's unit as systemd judges it: its sandbox's exposure is 1.5 at most, read from the
# unit file alone (systemd-analyze security --offline), as it would run (a template as its
# instance plant17).
# Usage: agent_unit_security.sh UNIT_FILE
set -euo pipefail
unit="$1"
if ! systemd-analyze --help 2>/dev/null | grep -q -- '--offline'; then
  echo "systemd-analyze without --offline: nothing to judge with" >&2
  exit 1
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
name="$(basename "$unit")"
name="${name/@./@plant17.}"
cp "$unit" "$scratch/$name"
report="$(cd "$scratch" && systemd-analyze security --offline=yes "./$name" 2>&1)" || true
exposure="$(sed -n "s/.*Overall exposure level for ${name//./\\.}: \([0-9.]*\).*/\1/p" <<<"$report")"
[ -n "$exposure" ] || { echo "$report" >&2; echo "no exposure figure" >&2; exit 1; }
echo "$name: exposure $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 1.5) }' || { echo "$report" >&2; echo "exposure $exposure is above 1.5" >&2; exit 1; }
