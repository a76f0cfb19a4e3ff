#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated controller virma-sim and
# the program. Without a display both run under a virtual X server just long
# enough to save a screenshot of the main window into screenshots/.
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
exec 3<>"$control"
read -r -a sim_args <<< "${VIRMA_SIM_ARGS:-}"
if $have_display; then
  "$simulator" "${sim_args[@]}" <&3 >"$work/sim.out" &
else
  "$simulator" "${sim_args[@]}" <&3 >"$work/sim.out" 2>"$work/sim.log" &
fi
sim_pid=$!
pids+=($sim_pid)
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
port="$(head -n1 "$work/sim.out")"
[ -n "$port" ] || { echo "virma-sim did not start"; exit 1; }

if $have_display; then
  echo "Имитатор ВИРМА-В работает на $port: в программе «Контроллер» → «Выбор...» → «Имитатор ВИРМА-В virma-sim-$sim_pid» → «Ок» → «Начать опрос»; журнал обмена ниже, команды имитатору: echo 'fault crc once' > $control"
  (cd "$work" && "$monitor")
  exit 0
fi

# No display: a virtual X server, a screenshot of the main window, then stop.
display=":$(( (RANDOM % 400) + 100 ))"
Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
(cd "$work" && DISPLAY="$display" "$monitor" -geometry 1600x870+0+0 >"$work/monitor.log" 2>&1) &
pids+=($!)
sleep 5
mkdir -p "$root/screenshots"
shot="$root/screenshots/main-window.png"
DISPLAY="$display" import -window root "$shot"
echo "Нет дисплея: программа и имитатор (порт $port) запускались под Xvfb; снимок главного окна: $shot"
