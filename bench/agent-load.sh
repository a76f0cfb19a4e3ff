#!/usr/bin/env bash
# Load run of the agent on loopback: simulated controllers (virma-sim over loopback TCP,
# each with a serial number of its own) polled by the agent and publishing into one
# private mosquitto, in one of two ways:
#   MODE=each  one `zarionctl agent --port` per controller (the template unit's way);
#   MODE=one   one `zarionctl agent --config` for all of them (the fleet unit's way).
# For every size in CONTROLLERS it starts the simulators and the agent(s), waits until
# every controller's state has reached the broker, then over SECONDS_RUN seconds measures
# the agents' CPU (utime + stime from /proc) and memory (VmRSS, and VmHWM, the peak), the
# broker's and the simulators' CPU, and, from a subscriber to +/+/state, whether every
# controller's state came once per interval (gaps between the arrivals of each serial's
# states); /metrics is scraped every SCRAPE seconds as Prometheus would; last, it times
# mains changes in the first simulator until the state that shows them arrives.
# The controllers are served by one `virma-sim --plants N` (SIMS=one, the default when the
# simulator has it) or by one simulator each (SIMS=each). With BROKER_LATE=S the agents
# start while the broker is down and the broker comes S seconds later, on the port they
# were given: the run then times how long after the broker came the agents were connected
# and every controller's state was on the broker. BEFORE=PATH runs every size with that
# other zarionctl too, right before this build's, so that two builds are compared in one
# run on the same machine.
#
#   bench/agent-load.sh                                        # 50 agents, one per controller
#   MODE=one CONTROLLERS="1 10 50 100 200" bench/agent-load.sh # one agent, growing fleets
#   MODE=each CONTROLLERS="10 50" SECONDS_RUN=300 bench/agent-load.sh
#   MODE=one CONTROLLERS=1000 BROKER_LATE=20 BEFORE=/tmp/old/zarionctl bench/agent-load.sh
# One agent for a long time (a soak) is CONTROLLERS=1 SECONDS_RUN=1800.
# Other knobs: POLL (poll interval, s; default 5), INTERVAL (state interval, s; default 5),
# SCRAPE (s between scrapes, 0: none; default 15), DELAYS (mains fail/ok pairs timed; default 3),
# KEEP=1 keeps the scratch folder's logs (its path is printed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
mode="${MODE:-each}"
sizes="${CONTROLLERS:-${AGENTS:-50}}"
seconds="${SECONDS_RUN:-120}"
interval="${INTERVAL:-5}"
poll="${POLL:-5}"
scrape="${SCRAPE:-15}"
delays="${DELAYS:-3}"
broker_late="${BROKER_LATE:-0}"
zarionctl="$build_dir/src/zarionctl"
simulator="$build_dir/simulator/virma-sim"
[ -x "$zarionctl" ] && [ -x "$simulator" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
builds=("now:$zarionctl")
if [ -n "${BEFORE:-}" ]; then
  [ -x "$BEFORE" ] || { echo "BEFORE is not a zarionctl: $BEFORE" >&2; exit 1; }
  builds=("before:$BEFORE" "now:$zarionctl")
fi
if "$simulator" --help 2>/dev/null | grep -q -- '--plants'; then
  sims_mode="${SIMS:-one}"
else
  sims_mode=each
fi
# Every controller holds a connection, its history files and its thread's wake-up
# descriptors: a thousand take some 7 000.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
case "$mode" in
  each | one) ;;
  *) echo "MODE is each or one" >&2; exit 2 ;;
esac
help="$("$zarionctl" agent --help 2>&1 || true)"
if [ "$mode" = one ] && ! grep -q -- '--config' <<<"$help"; then
  echo "this zarionctl agent takes no --config" >&2
  exit 1
fi
poll_option=()
if grep -q -- '--poll-interval' <<<"$help"; then
  poll_option=(--poll-interval "$poll")
else
  echo "note: this zarionctl agent has no --poll-interval; it polls at the desktop cadence" >&2
fi

# shellcheck source=bench/scratch.sh
source "$root/bench/scratch.sh"
if [ -n "${KEEP:-}" ]; then
  trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
  echo "scratch folder kept: $work"
fi
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
hz=$(getconf CLK_TCK)

# Free loopback TCP ports, as many as asked, each held until all are chosen.
free_ports() {
  python3 - "$1" <<'PY'
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
}
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
status_kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
sum_ticks() { local s=0; for p in "$@"; do s=$((s + $(ticks "$p"))); done; echo "$s"; }
sum_kb() { local key=$1 s=0; shift; for p in "$@"; do s=$((s + $(status_kb "$p" "$key"))); done; echo "$s"; }
percent() { echo "($2 - $1) * 100 / $hz / $3" | bc -l; }

# Stops the processes of one size's run, so that the next starts on a quiet machine.
stop_all() {
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}

start_broker() {
  local dir=$1 port=$2
  cat >"$dir/mosquitto.conf" <<CONF
user $(id -un)
persistence false
log_dest none
max_queued_messages 100000
listener $port 127.0.0.1
allow_anonymous true
CONF
  mosquitto -c "$dir/mosquitto.conf" 2>/dev/null &
  broker=$!
  pids+=("$broker")
  for _ in $(seq 50); do
    mosquitto_pub -p "$port" -t bench/up -n 2>/dev/null && return 0
    sleep 0.1
  done
  echo "mosquitto did not come up" >&2
  exit 1
}

# Simulator i listens on a free loopback port with serial number 10000000 + i; the first
# one's control input is a named pipe, for the mains changes. With SIMS=one a single
# simulator serves them all, each on its port, and its control input is the first plant's.
start_simulators() {
  local dir=$1 n=$2 i
  sims=()
  mkfifo "$dir/control-1"
  exec {control_fd}<>"$dir/control-1"
  if [ "$sims_mode" = one ]; then
    "$simulator" --listen 127.0.0.1:0 --plants "$n" --serial 10000001 <&"$control_fd" >"$dir/sims.out" 2>/dev/null &
    sims+=($!); pids+=($!)
    for _ in $(seq 600); do [ "$(wc -l <"$dir/sims.out")" -ge "$n" ] && break; sleep 0.1; done
    [ "$(wc -l <"$dir/sims.out")" -ge "$n" ] || { echo "the simulator did not start its $n plants" >&2; exit 1; }
    for i in $(seq "$n"); do sed -n "${i}p" "$dir/sims.out" | cut -d' ' -f1 >"$dir/sim-$i.out"; done
    return
  fi
  for i in $(seq "$n"); do
    if [ "$i" = 1 ]; then
      "$simulator" --listen 127.0.0.1:0 --serial $((10000000 + i)) <&"$control_fd" >"$dir/sim-$i.out" 2>/dev/null &
    else
      "$simulator" --listen 127.0.0.1:0 --serial $((10000000 + i)) </dev/null >"$dir/sim-$i.out" 2>/dev/null &
    fi
    sims+=($!); pids+=($!)
  done
  for i in $(seq "$n"); do
    for _ in $(seq 200); do [ -s "$dir/sim-$i.out" ] && break; sleep 0.05; done
    [ -s "$dir/sim-$i.out" ] || { echo "simulator $i did not start" >&2; exit 1; }
  done
}

sim_port() { head -n1 "$1/sim-$2.out"; }

# MODE=one: the configuration file of one agent for all controllers.
write_config() {
  local dir=$1 n=$2 broker_port=$3 metrics_port=$4 i
  {
    echo "# $n simulated controllers on loopback"
    echo "[agent]"
    echo "mqtt = mqtt://127.0.0.1:$broker_port"
    echo "metrics = 127.0.0.1:$metrics_port"
    echo "poll_interval = $poll"
    echo "state_interval = $interval"
    echo "history_dir = $dir/history"
    for i in $(seq "$n"); do
      echo
      echo "[controller sim-$i]"
      echo "port = $(sim_port "$dir" "$i")"
      echo "labels = rack=$(( (i - 1) / 20 + 1 ))"
    done
  } >"$dir/agent.conf"
}

start_agents() {
  local dir=$1 n=$2 broker_port=$3 i
  agents=()
  metrics_ports=()
  if [ "$mode" = one ]; then
    read -r -a metrics_ports <<<"$(free_ports 1)"
    write_config "$dir" "$n" "$broker_port" "${metrics_ports[0]}"
    (cd "$dir" && exec "$agent_bin" agent --config "$dir/agent.conf" 2>>"$dir/agents.log") &
    agents+=($!); pids+=($!)
    return
  fi
  read -r -a metrics_ports <<<"$(free_ports "$n")"
  for i in $(seq "$n"); do
    mkdir -p "$dir/agent-$i"
    (cd "$dir/agent-$i" && exec "$agent_bin" agent --port "$(sim_port "$dir" "$i")" --mqtt "mqtt://127.0.0.1:$broker_port" \
        --metrics "127.0.0.1:${metrics_ports[$((i - 1))]}" --state-interval "$interval" "${poll_option[@]}" \
        --history-dir "$dir/history" 2>>"$dir/agents.log") &
    agents+=($!); pids+=($!)
  done
}

# Reads every agent's /metrics page once; prints the number of series seen.
scrape_all() {
  local series=0 port
  for port in "${metrics_ports[@]}"; do
    series=$((series + $(curl -s --max-time 10 "http://127.0.0.1:$port/metrics" | grep -vc '^#' || true)))
  done
  echo "$series"
}

serials_seen() { awk '{print $3}' "$1" | sort -u | wc -l; }

# The arrivals of the states in [from, to): how many serials, and the gaps between the
# states of each (from the last state before the window on), against the poll interval.
analyse_states() {
  python3 - "$1" "$2" "$3" "$4" "$5" <<'PY'
import json, statistics, sys
from datetime import datetime
path, start, end, n, poll = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
last, gaps, lags, per_serial_max, count = {}, [], [], {}, 0
with open(path, encoding="utf-8", errors="replace") as f:
    for line in f:
        parts = line.split(" ", 3)
        if len(parts) < 4 or parts[1] == "1":
            continue
        arrived, topic = float(parts[0]), parts[2]
        if arrived >= end:
            break
        if arrived >= start:
            count += 1
            if topic in last:
                gap = arrived - last[topic]
                gaps.append(gap)
                per_serial_max[topic] = max(per_serial_max.get(topic, 0.0), gap)
            try:
                stamp = json.loads(parts[3])["time_utc"]
                lags.append(arrived - datetime.fromisoformat(stamp.replace("Z", "+00:00")).timestamp())
            except (ValueError, KeyError, TypeError):
                pass
        last[topic] = arrived
seen = len(per_serial_max)
bound = poll + 1.0
late = sum(1 for g in gaps if g > bound)
on_time = sum(1 for m in per_serial_max.values() if m <= bound)
def q(values, p):
    return sorted(values)[min(len(values) - 1, int(p * len(values)))] if values else float("nan")
print(f"states: {count} in {end - start:.0f} s from {seen} of {n} serials; "
      f"gap median {statistics.median(gaps) if gaps else float('nan'):.2f} s, p99 {q(gaps, 0.99):.2f} s, "
      f"max {max(gaps) if gaps else float('nan'):.2f} s; gaps over {bound:.1f} s: {late} of {len(gaps)}; "
      f"serials never later than that: {on_time} of {n}; "
      f"agent to subscriber median {statistics.median(lags) * 1000 if lags else float('nan'):.0f} ms, "
      f"max {max(lags) * 1000 if lags else float('nan'):.0f} ms")
PY
}

# Mains failure and return in simulator 1 until the state that shows each arrives.
time_mains_changes() {
  local dir=$1 broker_port=$2 n word want sub start end
  for n in $(seq "$delays"); do
    for word in fail ok; do
      want=$([ "$word" = fail ] && echo true || echo false)
      timeout $((poll * 4 + 30)) stdbuf -oL mosquitto_sub -p "$broker_port" -t "zarion/10000001/state" -F '%p' >"$dir/delay.out" 2>/dev/null &
      sub=$!
      sleep 0.5
      start=$(date +%s%N)
      echo "mains $word" >"$dir/control-1"
      while kill -0 "$sub" 2>/dev/null && ! grep -q "\"mains_failed\":$want" "$dir/delay.out" 2>/dev/null; do sleep 0.01; done
      end=$(date +%s%N)
      kill "$sub" 2>/dev/null || true
      wait "$sub" 2>/dev/null || true
      echo "  delay mains $word: $(( (end - start) / 1000000 )) ms"
      sleep 1
    done
  done
}

# The broker and a subscriber to every state; both record when they came.
start_broker_and_subscriber() {
  local dir=$1 broker_port=$2
  start_broker "$dir" "$broker_port"
  broker_up=$(date +%s.%N)
  stdbuf -oL mosquitto_sub -p "$broker_port" -t '+/+/state' -F '%U %r %t %p' >"$dir/states" 2>/dev/null &
  subscriber=$!; pids+=("$subscriber")
}

rss_one=
run_size() {
  local n=$1 build=$2 dir="$work/n$1-${2%%:*}" broker_port up_start waited s0 b0 a0 t0 t1 s1 b1 a1 elapsed series=0 rss hwm
  local label=${build%%:*} connected_after=never all_after=never now
  agent_bin=${build#*:}
  mkdir -p "$dir/history"
  : >"$dir/agents.log"
  broker_port=$(free_ports 1)
  start_simulators "$dir" "$n"
  if [ "$broker_late" = 0 ]; then
    start_broker_and_subscriber "$dir" "$broker_port"
    sleep 0.3
  fi
  up_start=$(date +%s.%N)
  start_agents "$dir" "$n" "$broker_port"
  if [ "$broker_late" != 0 ]; then
    sleep "$broker_late"
    start_broker_and_subscriber "$dir" "$broker_port"
    # Connected: the agent says so in its log. Every state: each serial has one on the broker.
    for _ in $(seq 600); do
      now=$(date +%s.%N)
      if [ "$connected_after" = never ] && grep -q 'брокер MQTT на связи' "$dir/agents.log"; then
        connected_after=$(printf '%.1f' "$(echo "$now - $broker_up" | bc -l)")
      fi
      if [ "$(serials_seen "$dir/states")" -ge "$n" ]; then
        all_after=$(printf '%.1f' "$(echo "$now - $broker_up" | bc -l)")
        break
      fi
      sleep 0.2
    done
    printf '%s (%s), %d controllers, broker down for the first %s s: connected %s s after the broker came, every state on the broker after %s s (%d of %d serials)\n' \
      "$mode" "$label" "$n" "$broker_late" "$connected_after" "$all_after" "$(serials_seen "$dir/states")" "$n"
    if [ "$all_after" = never ]; then
      echo "  agents' log: $(wc -l <"$dir/agents.log") lines, last: $(tail -n1 "$dir/agents.log")"
      stop_all "${agents[@]}"
      stop_all "$subscriber" "${sims[@]}" "$broker"
      exec {control_fd}>&-
      return
    fi
  else
    # Up: every serial has sent a state. A controller's first poll reads its settings and its
    # archive too, so a large fleet takes a while.
    for _ in $(seq 1200); do
      [ "$(serials_seen "$dir/states")" -ge "$n" ] && break
      sleep 0.5
    done
    waited=$(echo "$(date +%s.%N) - $up_start" | bc -l)
    printf '%s (%s), %d controllers: %d of them sent a state within %.1f s\n' \
      "$mode" "$label" "$n" "$(serials_seen "$dir/states")" "$waited"
  fi
  echo "  settling one interval"
  sleep "$poll"

  b0=$(ticks "$broker"); a0=$(sum_ticks "${agents[@]}"); s0=$(sum_ticks "${sims[@]}"); t0=$(date +%s.%N)
  local until=$(( $(date +%s) + seconds )) left
  while left=$(( until - $(date +%s) )); [ "$left" -gt 0 ]; do
    if [ "$scrape" -gt 0 ]; then
      series=$(scrape_all)
      sleep "$(( scrape < left ? scrape : left ))"
    else
      sleep 1
    fi
  done
  t1=$(date +%s.%N); b1=$(ticks "$broker"); a1=$(sum_ticks "${agents[@]}"); s1=$(sum_ticks "${sims[@]}")
  rss=$(sum_kb VmRSS "${agents[@]}"); hwm=$(sum_kb VmHWM "${agents[@]}")
  elapsed=$(echo "$t1 - $t0" | bc -l)

  printf '  agent%s CPU: %.2f %% of one core, %.4f %% per controller\n' "$([ "$mode" = each ] && echo s)" \
    "$(percent "$a0" "$a1" "$elapsed")" "$(echo "$(percent "$a0" "$a1" "$elapsed") / $n" | bc -l)"
  printf '  agent%s memory: RSS %d kB (%.0f kB per controller), peak %d kB\n' "$([ "$mode" = each ] && echo s)" \
    "$rss" "$(echo "$rss / $n" | bc -l)" "$hwm"
  if [ "$mode" = one ] && [ "$n" = 1 ]; then rss_one=$rss; fi
  if [ "$mode" = one ] && [ -n "$rss_one" ] && [ "$n" -gt 1 ]; then
    printf '  beyond the first controller: %.0f kB per controller\n' "$(echo "($rss - $rss_one) / ($n - 1)" | bc -l)"
  fi
  printf '  broker CPU: %.2f %% of one core, RSS %d kB; simulators CPU: %.2f %% of one core together\n' \
    "$(percent "$b0" "$b1" "$elapsed")" "$(status_kb "$broker" VmRSS)" "$(percent "$s0" "$s1" "$elapsed")"
  [ "$scrape" -gt 0 ] && echo "  /metrics: $series series on the last scrape"
  echo "  $(analyse_states "$dir/states" "$t0" "$t1" "$n" "$poll")"
  [ "$delays" -gt 0 ] && time_mains_changes "$dir" "$broker_port"
  if grep -qv '^$' "$dir/agents.log" 2>/dev/null; then
    echo "  agents' log: $(wc -l <"$dir/agents.log") lines, last: $(tail -n1 "$dir/agents.log")"
  fi
  stop_all "${agents[@]}"
  stop_all "$subscriber" "${sims[@]}" "$broker"
  exec {control_fd}>&-
}

echo "mode $mode, poll every $poll s, state every $interval s, ${seconds} s measured per size; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "controllers served by $([ "$sims_mode" = one ] && echo 'one simulator for all' || echo 'one simulator each'); builds: ${builds[*]}"
for n in $sizes; do
  for build in "${builds[@]}"; do
    run_size "$n" "$build"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
