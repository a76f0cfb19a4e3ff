#!/bin/sh
# Screenshots of the monitor: the panels alone, and the monitor polling the
# simulated controller at rest and during a test. Usage:
#   scripts/monitor_screenshots.sh [build directory] [output directory]
set -e
build=${1:-build}
out=${2:-/tmp/zarion-screenshots}
mkdir -p "$out"
cmake --build "$build" --target tst_monitorlive tst_display tst_displayshema tst_displayalarms
export ZARION_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen TZ=Europe/Moscow
for t in tst_monitorlive tst_display tst_displayshema tst_displayalarms; do
  "$build/autotests/$t" -silent
done
echo "screenshots in $out"
