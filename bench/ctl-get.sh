#!/usr/bin/env bash
# Time of one `zarionctl get battery.voltage` against a virma-sim on a pseudo-terminal,
# the whole process from start to exit, RUNS times; beside it the same process that only
# prints its help (start and exit without the line), so that what the exchange itself
# costs shows. BEFORE=PATH times that other zarionctl too, in the same run, each run of
# the two alternating, so that two builds are compared on the same machine and load.
#
#   bench/ctl-get.sh
#   RUNS=200 BEFORE=/tmp/old/zarionctl bench/ctl-get.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
runs="${RUNS:-100}"
zarionctl="$build_dir/src/zarionctl"
simulator="$build_dir/simulator/virma-sim"
[ -x "$zarionctl" ] && [ -x "$simulator" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
scratch="$(mktemp -d)"
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
coproc SIM { exec "$simulator" --no-publish 2>/dev/null; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
read -r pty <&"${SIM[0]}"

# Milliseconds of one run of the command given.
time_once() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}

# Median and least of the numbers on standard input.
summary() {
    sort -n | awk '{ v[NR] = $1 } END { printf "median %d ms, least %d ms, most %d ms (%d runs)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}

builds=("$zarionctl")
[ -n "${BEFORE:-}" ] && builds=("$BEFORE" "$zarionctl")
for build in "${builds[@]}"; do : >"$scratch/get-$(echo "$build" | md5sum | cut -c1-8)"; : >"$scratch/help-$(echo "$build" | md5sum | cut -c1-8)"; done
for ((i = 0; i < runs; ++i)); do
    for build in "${builds[@]}"; do
        tag=$(echo "$build" | md5sum | cut -c1-8)
        time_once "$build" get battery.voltage --port "$pty" >>"$scratch/get-$tag"
        time_once "$build" get --help >>"$scratch/help-$tag"
    done
done
for build in "${builds[@]}"; do
    tag=$(echo "$build" | md5sum | cut -c1-8)
    echo "$build"
    echo "  get battery.voltage: $(summary <"$scratch/get-$tag")"
    echo "  get --help:          $(summary <"$scratch/help-$tag")"
done
