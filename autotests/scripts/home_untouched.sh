#!/usr/bin/env bash
# A test program run by hand, outside CTest and with none of the desktop's folders set,
# leaves the tester's home as it found it: its settings and data go to folders of its own.
# Usage: home_untouched.sh TEST_PROGRAM [FUNCTION...]
set -euo pipefail
program="$1"
shift
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR \
  HOME="$home" QT_QPA_PLATFORM=offscreen "$program" "$@" >"$home.log" 2>&1 || {
  cat "$home.log" >&2
  rm -f "$home.log"
  echo "the test program failed" >&2
  exit 1
}
rm -f "$home.log"
left="$(find "$home" -mindepth 1 ! -path "$home/.config" ! -path "$home/.local" ! -path "$home/.local/share")"
if [ -n "$left" ]; then
  echo "the test program wrote into the home folder:" >&2
  echo "$left" >&2
  exit 1
fi
