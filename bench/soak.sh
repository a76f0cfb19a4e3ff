#!/usr/bin/env bash
# Soak run: the program polls the simulated controller for MINUTES minutes (30 by
# default) while a discharge test runs, and every minute this prints the program's
# CPU share of one core over that minute, its resident memory, and how many live
# state polls the simulator answered. Under Xvfb when it is installed (as on a
# control-room PC), else on Qt's offscreen platform.
#
#   bench/soak.sh                 # 30 minutes, build/ of this checkout
#   MINUTES=5 BUILD_DIR=../build-bench bench/soak.sh
#   LINK=tcp bench/soak.sh        # the same over tcp:// (virma-sim --listen on loopback)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
minutes="${MINUTES:-30}"
speed="${SPEED:-1}"
link="${LINK:-pty}"
monitor="$build_dir/src/zarion-monitor"
simulator="$build_dir/simulator/virma-sim"
[ -x "$monitor" ] && [ -x "$simulator" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

# shellcheck source=bench/scratch.sh
source "$root/bench/scratch.sh"

# The simulator publishes its port in a runtime folder of this run alone.
export XDG_RUNTIME_DIR="$work/runtime"
# The program remembers the network addresses it used: in this run's folder, not the user's.
export XDG_CONFIG_HOME="$work/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkfifo "$work/control"
exec 3<>"$work/control"
listen=()
[ "$link" = tcp ] && listen=(--listen 127.0.0.1:0)
"$simulator" --speed "$speed" "${listen[@]}" <&3 >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
pids+=("$sim_pid")
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
[ -s "$work/sim.out" ] || { echo "virma-sim did not start" >&2; exit 1; }
port="virma-sim-$sim_pid"
[ "$link" = tcp ] && port="$(head -n 1 "$work/sim.out")"

if command -v Xvfb >/dev/null; then
  display=":$(( (RANDOM % 400) + 500 ))"
  Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  # Without a window manager nothing maximizes the window: give it a desktop's size.
  platform=(env DISPLAY="$display")
  geometry=(-geometry 1600x870+0+0)
  where="Xvfb $display, window 1600x870"
else
  platform=(env QT_QPA_PLATFORM=offscreen)
  geometry=()
  where="offscreen, window 800x600"
fi
(cd "$work" && exec "${platform[@]}" "$monitor" "${geometry[@]}" --port "$port" --poll >"$work/monitor.log" 2>&1) &
mon_pid=$!
pids+=("$mon_pid")
sleep 3
echo "test start" >&3

ticks="$(getconf CLK_TCK)"
page_kb=$(( $(getconf PAGESIZE) / 1024 ))
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$mon_pid/stat"; }
rss_kb() { awk -v p="$page_kb" '{ print $2 * p }' "/proc/$mon_pid/statm"; }
polls() { grep -c 'cmd 4 ' "$work/sim.log" || true; }
# Per thread: the GUI thread carries the program's name, the serial worker's is
# "ControllersThre(ad)".
thread_ticks() {
  for task in /proc/"$mon_pid"/task/*; do
    printf '%s %s\n' "$(tr ' ' '_' <"$task/comm")" "$(awk '{ print $14 + $15 }' "$task/stat")"
  done
}

# Qt's serial port writes a lock file at every open of the port, and the program
# opens it for every exchange: where the lock files go matters to the CPU share.
lock_fs="$(stat -f -c %T /run/lock 2>/dev/null || echo unknown)"
echo "soak: $minutes min, link $link, simulator --speed $speed, $where, $(nproc) cores, lock files on $lock_fs, $(date -u +%FT%TZ)"
printf '%6s %8s %9s %7s\n' minute "cpu_%" "rss_kB" polls
last_ticks="$(cpu_ticks)"; last_time="$(date +%s.%N)"; last_polls="$(polls)"
first_threads="$(thread_ticks)"; first_time="$last_time"
rss_at5=""; rss_end=""; total_pct=0
for minute in $(seq 1 "$minutes"); do
  sleep 60
  kill -0 "$mon_pid" 2>/dev/null || { echo "the program ended (see $work/monitor.log)" >&2; cat "$work/monitor.log" >&2; exit 1; }
  now_ticks="$(cpu_ticks)"; now_time="$(date +%s.%N)"; now_polls="$(polls)"
  pct="$(awk -v a="$last_ticks" -v b="$now_ticks" -v s="$last_time" -v e="$now_time" -v t="$ticks" \
          'BEGIN { printf "%.2f", 100 * (b - a) / t / (e - s) }')"
  rss="$(rss_kb)"
  printf '%6d %8s %9d %7d\n' "$minute" "$pct" "$rss" $(( now_polls - last_polls ))
  [ "$minute" -eq 5 ] && rss_at5="$rss"
  rss_end="$rss"
  total_pct="$(awk -v a="$total_pct" -v b="$pct" 'BEGIN { print a + b }')"
  last_ticks="$now_ticks"; last_time="$now_time"; last_polls="$now_polls"
done
awk -v s="$total_pct" -v n="$minutes" 'BEGIN { printf "mean cpu: %.2f %% of one core\n", s / n }'
[ -n "$rss_at5" ] && echo "rss growth after minute 5: $(( rss_end - rss_at5 )) kB"
# Threads of the same name are summed (only the GUI thread has the program's name).
{ echo "$first_threads" | sed 's/^/a /'; thread_ticks | sed 's/^/b /'; } |
  awk -v t="$ticks" -v s="$first_time" -v e="$(date +%s.%N)" '
    $1 == "a" { a[$2] += $3 } $1 == "b" { b[$2] += $3 }
    END { for (n in b) if (b[n] - a[n] > 0) printf "  thread %-16s %.2f %% of one core\n", n, 100 * (b[n] - a[n]) / t / (e - s) }'
grep -E 'Ошибка|error' "$work/monitor.log" || true
