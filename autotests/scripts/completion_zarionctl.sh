#!/usr/bin/env bash
# zarionctl's bash completion, run the way bash runs it: what it offers after "zarionctl ",
# after a command, after "--" and after --port, against the zarionctl built here.
# Usage: completion_zarionctl.sh COMPLETION_FILE ZARIONCTL
set -euo pipefail
completion="$1"
_zarionctl_program="$2"
for framework in /usr/share/bash-completion/bash_completion /etc/bash_completion; do
  if [ -r "$framework" ]; then
    # shellcheck disable=SC1090
    source "$framework"
    break
  fi
done
declare -F _init_completion >/dev/null || { echo "bash-completion is not installed" >&2; exit 1; }
# shellcheck disable=SC1090
source "$completion"

failures=0
# Completes the line (the cursor at its end) and prints the offers, one a line.
offers() {
  local line="$1"
  COMP_LINE="$line"
  COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zarionctl zarionctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}
expect() {
  local line="$1"; shift
  local got
  got="$(offers "$line")"
  for word in "$@"; do
    if ! grep -qxF -- "$word" <<<"$got"; then
      echo "after '$line' no '$word' among: $(tr '\n' ' ' <<<"$got")" >&2
      failures=$((failures + 1))
    fi
  done
}

# Every command of the program's table is offered.
mapfile -t commands < <("$_zarionctl_program" --help | sed -n '/^Команды:/,/^$/{s/^  \([a-z][a-z0-9-]*\) .*/\1/p}')
[ ${#commands[@]} -ge 9 ] || { echo "zarionctl --help lists ${#commands[@]} commands" >&2; exit 1; }
expect "zarionctl " "${commands[@]}" --help --version
expect "zarionctl st" status
expect "zarionctl settings " get put show
expect "zarionctl clock " get sync set
expect "zarionctl test " start start-after-charge stop
expect "zarionctl status --" --port --json --help
expect "zarionctl archive --" --port --test --at --html --csv --save --json
expect "zarionctl agent --" --port --mqtt --metrics --mqtt-password-file --poll-interval --snmp-agentx --snmp-heartbeat
expect "zarionctl agent --snmp-agentx " /var/agentx/master
expect "zarionctl status --port " tcp://
expect "zarionctl settings put --keep-identity " yes no

# Files where a command takes one.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/settings-plant17.xml"
expect "zarionctl health --archive $scratch/set" "$scratch/settings-plant17.xml"
expect "zarionctl settings put $scratch/set" "$scratch/settings-plant17.xml"

[ "$failures" -eq 0 ] || exit 1
echo "completion of zarionctl: ${#commands[@]} commands, actions, options, ports and files offered"
