#!/bin/sh
# Screenshots of what the operator sees: the panels alone, the monitor polling the
# simulated controller, and the whole main window at rest and during a test. Usage:
#   scripts/monitor_screenshots.sh [build directory] [output directory]
set -e
build=${1:-build}
out=${2:-/tmp/zarion-screenshots}
mkdir -p "$out"
cmake --build "$build" --target tst_monitorlive tst_display tst_displayshema tst_displayalarms tst_endtoend
export ZARION_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen TZ=Europe/Moscow
for t in tst_monitorlive tst_display tst_displayshema tst_displayalarms; do
  "$build/autotests/$t" -silent
done
"$build/autotests/tst_endtoend" -silent startButtonOnTheDiagram_startsATestShownAsRunning
echo "screenshots in $out"
