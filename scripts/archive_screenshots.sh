#!/bin/sh
# Screenshots of the battery-test archive: the test list filled from the simulated
# controller's stress archive, alone and in the monitor. Usage:
#   scripts/archive_screenshots.sh [build directory] [output directory]
set -e
build=${1:-build}
out=${2:-/tmp/zarion-screenshots}
mkdir -p "$out"
cmake --build "$build" --target tst_archivelive virma-sim
export ZARION_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen TZ=Europe/Moscow
"$build/autotests/tst_archivelive" -silent stressArchive_listsEveryTestWithItsEnding
echo "screenshots in $out"
