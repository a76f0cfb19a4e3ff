#!/bin/sh
# Screenshots of an archived test as the operator opens it: the test window with
# voltage, current and 12 battery blocks (and a full 36-block battery), the table
# dialog and the print dialog. Usage:
#   scripts/archive_window_screenshots.sh [build directory] [output directory]
set -e
build=${1:-build}
out=${2:-/tmp/archive-window-shots}
mkdir -p "$out"
cmake --build "$build" --target tst_widgetfortest tst_tableviewtest tst_printdialogtest
export ZARION_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen TZ=Europe/Moscow
for t in tst_widgetfortest tst_tableviewtest tst_printdialogtest; do
  "$build/autotests/$t" -silent screenshot
done
echo "screenshots in $out"
