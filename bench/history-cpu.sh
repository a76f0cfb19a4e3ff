#!/usr/bin/env bash
# Recording's cost: two `zarionctl agent`s poll two simulators side by side for the
# same SECONDS, one keeping the history and one with --no-history, and the CPU time of
# each is printed (seconds of one core, and the difference in percent). Both run at
# once, so a machine loaded by other work loads both alike.
#
#   bench/history-cpu.sh                 # 300 s
#   SECONDS_RUN=900 bench/history-cpu.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
seconds="${SECONDS_RUN:-300}"
zarionctl="$build_dir/src/zarionctl"
simulator="$build_dir/simulator/virma-sim"
[ -x "$zarionctl" ] && [ -x "$simulator" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

# shellcheck source=bench/scratch.sh
source "$root/bench/scratch.sh"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)

agent_pids=()
for i in 1 2; do
  mkfifo "$work/control-$i"
  exec {fd}<>"$work/control-$i"
  "$simulator" <&$fd >"$work/sim-$i.out" 2>/dev/null &
  pids+=($!)
done
for i in 1 2; do
  for _ in $(seq 100); do [ -s "$work/sim-$i.out" ] && break; sleep 0.1; done
  pty=$(head -1 "$work/sim-$i.out")
  history=(--history-dir "$work/history-$i")
  [ "$i" = 2 ] && history+=(--no-history)
  (cd "$work" && exec "$zarionctl" agent --port "$pty" --metrics 127.0.0.1:0 "${history[@]}" 2>>"$work/agent-$i.log") &
  agent_pids+=($!); pids+=($!)
done
sleep 10
start_with=$(ticks "${agent_pids[0]}"); start_without=$(ticks "${agent_pids[1]}")
sleep "$seconds"
with=$(( $(ticks "${agent_pids[0]}") - start_with )); without=$(( $(ticks "${agent_pids[1]}") - start_without ))
minutes=$(sqlite3 "$work"/history-1/*.sqlite 'SELECT COUNT(*) FROM minutes' 2>/dev/null || echo '?')
awk -v w="$with" -v wo="$without" -v hz="$hz" -v s="$seconds" -v m="$minutes" 'BEGIN {
  printf "over %d s: with history %.2f s CPU, without %.2f s CPU", s, w / hz, wo / hz
  if (wo > 0) printf " (%+.1f %%)", (w - wo) * 100.0 / wo
  printf "; %s minute records written\n", m
}'
