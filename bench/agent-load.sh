#!/usr/bin/env bash
# Load run of the agent on loopback: AGENTS simulators, each polled by its own
# `zarionctl agent`, all publishing into one private mosquitto. Prints, over SECONDS
# seconds after a warm-up: messages a second through the broker, the broker's CPU
# share of one core, the agents' and simulators' CPU and memory, and the delay from a
# simulator's mains failure to the subscriber's state message that shows it.
#
#   bench/agent-load.sh                          # 50 agents, 120 s, state every 5 s
#   AGENTS=80 SECONDS_RUN=300 INTERVAL=1 bench/agent-load.sh
# One agent for a long time (a soak) is AGENTS=1 SECONDS_RUN=1800.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
agents="${AGENTS:-50}"
seconds="${SECONDS_RUN:-120}"
interval="${INTERVAL:-5}"
zarionctl="$build_dir/src/zarionctl"
simulator="$build_dir/simulator/virma-sim"
[ -x "$zarionctl" ] && [ -x "$simulator" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

# shellcheck source=bench/scratch.sh
source "$root/bench/scratch.sh"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/mosquitto.conf" <<CONF
user $(id -un)
persistence false
log_dest none
max_queued_messages 100000
listener $port 127.0.0.1
allow_anonymous true
CONF
mosquitto -c "$work/mosquitto.conf" 2>/dev/null &
broker=$!
pids+=("$broker")
sleep 0.5

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)

sims=(); agent_pids=()
for i in $(seq "$agents"); do
  mkfifo "$work/control-$i"
  exec {fd}<>"$work/control-$i"
  "$simulator" <&$fd >"$work/sim-$i.out" 2>/dev/null &
  sims+=($!); pids+=($!)
done
for i in $(seq "$agents"); do
  for _ in $(seq 100); do [ -s "$work/sim-$i.out" ] && break; sleep 0.1; done
  pty=$(head -1 "$work/sim-$i.out")
  # Every simulator carries the same serial number: a prefix of its own keeps the topics apart.
  (cd "$work" && exec "$zarionctl" agent --port "$pty" --mqtt "mqtt://127.0.0.1:$port" --topic-prefix "load$i" \
      --state-interval "$interval" 2>>"$work/agents.log") &
  agent_pids+=($!); pids+=($!)
done
echo "$agents simulators and agents started; warming up 20 s"
sleep 20

count_messages() {
  timeout "$1" mosquitto_sub -p "$port" -t '#' -F '%t' 2>/dev/null | grep -vc '^\$SYS' || true
}
sum_ticks() { local s=0; for p in "$@"; do s=$((s + $(ticks "$p"))); done; echo "$s"; }
sum_rss() { local s=0; for p in "$@"; do s=$((s + $(rss_kb "$p"))); done; echo "$s"; }

b0=$(ticks "$broker"); a0=$(sum_ticks "${agent_pids[@]}"); s0=$(sum_ticks "${sims[@]}"); t0=$(date +%s.%N)
messages=$(count_messages "$seconds")
t1=$(date +%s.%N); b1=$(ticks "$broker"); a1=$(sum_ticks "${agent_pids[@]}"); s1=$(sum_ticks "${sims[@]}")
elapsed=$(echo "$t1 - $t0" | bc -l)
printf 'messages through the broker: %d in %.0f s = %.1f/s\n' "$messages" "$elapsed" "$(echo "$messages / $elapsed" | bc -l)"
printf 'broker CPU: %.2f %% of one core, RSS %d kB\n' "$(echo "($b1 - $b0) * 100 / $hz / $elapsed" | bc -l)" "$(rss_kb "$broker")"
printf 'agents CPU: %.2f %% of one core together, %.3f %% each; RSS %d kB each\n' \
  "$(echo "($a1 - $a0) * 100 / $hz / $elapsed" | bc -l)" "$(echo "($a1 - $a0) * 100 / $hz / $elapsed / $agents" | bc -l)" \
  "$(( $(sum_rss "${agent_pids[@]}") / agents ))"
printf 'simulators CPU: %.2f %% of one core together\n' "$(echo "($s1 - $s0) * 100 / $hz / $elapsed" | bc -l)"

# End-to-end delay: mains failure in simulator 1 until the state that shows it arrives.
for n in 1 2 3 4 5; do
  for word in fail ok; do
    want=$([ "$word" = fail ] && echo true || echo false)
    timeout 30 mosquitto_sub -p "$port" -t "load1/+/state" -F '%p' >"$work/delay.out" 2>/dev/null &
    sub=$!
    sleep 0.5
    start=$(date +%s%N)
    echo "mains $word" >"$work/control-1"
    while ! grep -q "\"mains_failed\":$want" "$work/delay.out" 2>/dev/null; do sleep 0.005; done
    end=$(date +%s%N)
    kill "$sub" 2>/dev/null || true
    echo "delay mains $word: $(( (end - start) / 1000000 )) ms"
    sleep 1
  done
done
