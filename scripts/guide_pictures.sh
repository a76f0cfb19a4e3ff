#!/bin/sh
# Draws the pictures of the operator's guide, docs/ru/images/*.png, from the real program
# polling the simulated controller (autotests/guidepictures.cpp), window by window. Run it
# after changing a window and commit the pictures with the change; nothing else writes
# them. Beside them it writes pictured-windows.txt, what each pictured window shows
# (title, menus, buttons), which tst_guidepictures holds the windows against: a window
# changed since its picture fails that test until this script has run again. On a fresh
# clone it installs what is missing and builds first.
#   scripts/guide_pictures.sh [build directory]
# With --test-shots DIR it also keeps the pictures the tests take of panels and dialogs
# (the monitor, the archive list, a test's window, table and print dialog) in DIR.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
shots=
if [ "$1" = "--test-shots" ]; then
  shots=${2:?--test-shots needs a folder}
  shift 2
fi
build=${1:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/install-deps.sh"
  BUILD_DIR="$build" "$root/scripts/build.sh"
fi
cmake --build "$build" --target guide_pictures history_pictures virma-sim operator_guide

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
export QT_QPA_PLATFORM=offscreen TZ=Europe/Moscow LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$scratch/config"
ZARION_GUIDE_PICTURES="$scratch/pictures" "$build/autotests/guide_pictures" -silent
# The history windows, from a made-up week of a plant (scripts/history_pictures.sh).
ZARION_HISTORY_PICTURES="$scratch/pictures" "$build/autotests/history_pictures"

# The old pictures go only when every new one was drawn.
images="$root/docs/ru/images"
mkdir -p "$images"
rm -f "$images"/*.png
cp "$scratch"/pictures/*.png "$scratch"/pictures/pictured-windows.txt "$images"/
echo "pictures of the guide in $images"

if [ -n "$shots" ]; then
  tests="tst_monitorlive tst_display tst_displayshema tst_displayalarms tst_endtoend tst_archivelive
         tst_widgetfortest tst_tableviewtest tst_printdialogtest"
  # shellcheck disable=SC2086
  cmake --build "$build" --target $tests
  mkdir -p "$shots"
  export ZARION_SCREENSHOT_DIR="$shots"
  for t in tst_monitorlive tst_display tst_displayshema tst_displayalarms; do
    "$build/autotests/$t" -silent
  done
  "$build/autotests/tst_endtoend" -silent startButtonOnTheDiagram_startsATestShownAsRunning
  "$build/autotests/tst_archivelive" -silent stressArchive_listsEveryTestWithItsEnding
  for t in tst_widgetfortest tst_tableviewtest tst_printdialogtest; do
    "$build/autotests/$t" -silent screenshot
  done
  echo "the tests' pictures in $shots"
fi
