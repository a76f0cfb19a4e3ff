#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated controller virma-sim and
# the program, which polls it from the start (--port, --poll). Without a display
# both run under a virtual X server just long enough to start a discharge test
# and save a screenshot of the main window into screenshots/.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null

monitor="$build_dir/src/zarion-monitor"
simulator="$build_dir/simulator/virma-sim"
work="$(mktemp -d)"
control="$work/virma-sim.control"
mkfifo "$control"
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

have_display=false
if [ -n "${DISPLAY:-}" ] && { ! command -v xdpyinfo >/dev/null || xdpyinfo >/dev/null 2>&1; }; then
  have_display=true
fi

# The simulator reads its control commands from a pipe that stays open while we run;
# with a display its exchange log runs in this terminal for the operator to watch.
# VIRMA_SIM_ARGS passes options on, e.g. '--line-speed 20000 --firmware-delay 3000'.
# Without a display its plant runs three times faster, so the screenshot shows a test under way.
exec 3<>"$control"
read -r -a sim_args <<< "${VIRMA_SIM_ARGS:-}"
if $have_display; then
  "$simulator" "${sim_args[@]}" <&3 >"$work/sim.out" &
else
  "$simulator" --speed 3 "${sim_args[@]}" <&3 >"$work/sim.out" 2>"$work/sim.log" &
fi
sim_pid=$!
pids+=($sim_pid)
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
port="$(head -n1 "$work/sim.out")"
[ -n "$port" ] || { echo "virma-sim did not start"; exit 1; }
sim_name="virma-sim-$sim_pid"

if $have_display; then
  echo "Имитатор ВИРМА-В работает на $port; программа сразу опрашивает его («Контроллер» → «Выбор...»: «Имитатор ВИРМА-В $sim_name»). Журнал обмена ниже; команды имитатору: echo 'test start' > $control, echo 'fault crc once' > $control"
  (cd "$work" && "$monitor" --port "$sim_name" --poll)
  exit 0
fi

# No display: a virtual X server; the program polls the simulator, a discharge test is
# started through the simulator's control pipe, and after a few seconds of plot the
# main window is saved as a screenshot.
display=":$(( (RANDOM % 400) + 100 ))"
Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
(cd "$work" && DISPLAY="$display" "$monitor" -geometry 1600x870+0+0 --port "$sim_name" --poll \
  >"$work/monitor.log" 2>&1) &
pids+=($!)
polls() { grep -c 'cmd 4 ' "$work/sim.log" || true; }
for _ in $(seq 100); do [ "$(polls)" -ge 3 ] && break; sleep 0.1; done
[ "$(polls)" -ge 3 ] || { echo "the program does not poll the simulator:"; cat "$work/monitor.log"; exit 1; }
sleep 3
echo "test start" >&3
sleep 15
mkdir -p "$root/screenshots"
shot="$root/screenshots/main-window.png"
DISPLAY="$display" import -window root "$shot"
echo "Нет дисплея: программа опрашивала имитатор (порт $port, $(polls) запросов состояния) под Xvfb, на нём шёл разрядный тест; снимок главного окна: $shot"
