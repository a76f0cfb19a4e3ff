#!/usr/bin/env bash
# Time of one `zarionctl check` against a virma-sim holding a large archive, the whole
# process, RUNS times each: the ordinary check (with the battery-health verdict) and
# `check --no-health` (the live state alone). The archive is read and kept once first
# (`zarionctl archive`), as the program or the agent keeps it. BEFORE=PATH times that
# other zarionctl too, in the same run, each run of the builds alternating.
#
#   bench/ctl-check.sh
#   RUNS=20 BEFORE=/tmp/old/zarionctl bench/ctl-check.sh
# The archive's size: ARCHIVE="--archive-tests 20 --archive-points 255 --archive-blocks 36"
# (the largest the controller holds) by default.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
runs="${RUNS:-10}"
archive="${ARCHIVE:---archive-tests 20 --archive-points 255 --archive-blocks 36}"
zarionctl="$build_dir/src/zarionctl"
simulator="$build_dir/simulator/virma-sim"
[ -x "$zarionctl" ] && [ -x "$simulator" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
scratch="$(mktemp -d)"
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# shellcheck disable=SC2086
coproc SIM { exec "$simulator" --no-publish $archive 2>/dev/null; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
read -r pty <&"${SIM[0]}"
"$zarionctl" archive --port "$pty" >/dev/null

time_once() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null || true
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}

summary() {
    sort -n | awk '{ v[NR] = $1 } END { printf "median %d ms, least %d ms, most %d ms (%d runs)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}

builds=("$zarionctl")
[ -n "${BEFORE:-}" ] && builds=("$BEFORE" "$zarionctl")
tag() { echo "$1" | md5sum | cut -c1-8; }
for ((i = 0; i < runs; ++i)); do
    for build in "${builds[@]}"; do
        time_once "$build" check --port "$pty" >>"$scratch/check-$(tag "$build")"
        time_once "$build" check --no-health --port "$pty" >>"$scratch/fast-$(tag "$build")"
    done
done
for build in "${builds[@]}"; do
    echo "$build"
    echo "  check:             $(summary <"$scratch/check-$(tag "$build")")"
    echo "  check --no-health: $(summary <"$scratch/fast-$(tag "$build")")"
done
