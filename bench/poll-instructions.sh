#!/usr/bin/env bash
# Instructions per poll, counted by callgrind, for one controller on loopback (virma-sim
# --listen): the floor, bench_pollfloor asking for the live state, reading the answer with
# blocking calls and parsing it, the marginal cost of 100 such polls; then the agent of each
# build given (its own zarionctl, and those of BEFORE="PATH ..." first, in one run on the
# same simulator), polling every POLL seconds with its metrics page, its history and a
# private mosquitto: after WARM seconds (the settings and the archive read), SECONDS_RUN
# seconds of polling are counted with callgrind_control, and the polls in them read off
# zarion_polls_total.
#
#   bench/poll-instructions.sh
#   BEFORE="/tmp/old/build/src/zarionctl" SECONDS_RUN=60 bench/poll-instructions.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
poll="${POLL:-1}"
warm="${WARM:-30}"
seconds="${SECONDS_RUN:-60}"
simulator="$build_dir/simulator/virma-sim"
floor="$build_dir/bench/bench_pollfloor"
builds=(${BEFORE:-} "$build_dir/src/zarionctl")
for tool in valgrind callgrind_control mosquitto curl; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ -x "$simulator" ] && [ -x "$floor" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

# shellcheck source=bench/scratch.sh
source "$root/bench/scratch.sh"
export XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
collected() { awk '/^totals:/ {print $2; exit}' "$1"; }
polls() { curl -s --max-time 30 "http://127.0.0.1:$1/metrics" | awk '/^zarion_polls_total[{ ]/ {print $NF; exit}'; }

"$simulator" --listen 127.0.0.1:0 </dev/null >"$work/sim.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
sim_port="$(head -n1 "$work/sim.out" | sed 's/.*://')"
broker_port="$(free_port)"
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\n' "$broker_port" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" &
pids+=($!)

for n in 10 110; do
  valgrind --tool=callgrind --toggle-collect='*pollOnce*' --callgrind-out-file="$work/floor-$n.cg" "$floor" "$sim_port" "$n" >/dev/null 2>&1
done
floor_per_poll=$(( ($(collected "$work/floor-110.cg") - $(collected "$work/floor-10.cg")) / 100 ))
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); poll every $poll s, $seconds s counted after $warm s"
echo "floor (ask, read, parse the live state): $floor_per_poll instructions per poll"

for ctl in "${builds[@]}"; do
  metrics_port="$(free_port)"
  out="$work/agent-$metrics_port.cg"
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out" "$ctl" agent --port "tcp://127.0.0.1:$sim_port" \
    --poll-interval "$poll" --metrics "127.0.0.1:$metrics_port" --mqtt "mqtt://127.0.0.1:$broker_port" \
    --history-dir "$work/history-$metrics_port" 2>"$work/agent-$metrics_port.log" &
  agent=$!
  pids+=("$agent")
  sleep "$warm"
  before_polls="$(polls "$metrics_port")"
  callgrind_control -i on "$agent" >/dev/null
  sleep "$seconds"
  callgrind_control -i off "$agent" >/dev/null
  after_polls="$(polls "$metrics_port")"
  kill -INT "$agent"
  wait "$agent" 2>/dev/null || true
  instructions="$(collected "$out")"
  count=$(( after_polls - before_polls ))
  per_poll=$(( instructions / (count > 0 ? count : 1) ))
  printf '%s: %d polls, %d instructions, %d per poll = %.1f x the floor\n' "$ctl" "$count" "$instructions" "$per_poll" \
    "$(echo "$per_poll / $floor_per_poll" | bc -l)"
done
