#!/usr/bin/env bash
# Installs what is missing, builds, runs every test, then builds the Debian packages (their
# own hardened build in build-package/) and installs, runs, upgrades and purges them.
# Non-zero exit on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"
build_dir="${BUILD_DIR:-$root/build}"
# The tests mostly wait on the simulator's line, its timeouts and the broker, not on the
# processor: three at a time per core keeps the machine busy without starving any.
jobs="${ZARION_TEST_JOBS:-$(($(nproc) * 3))}"
(cd "$build_dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")
mapfile -t debs < <(BUILD_DIR="$root/build-package" "$root/scripts/package.sh" | tail -n3)
"$root/scripts/package-check.sh" "${debs[@]}"
