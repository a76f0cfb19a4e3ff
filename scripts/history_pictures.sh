#!/bin/sh
# Draws the pictures of the history windows, docs/images/history-journal.png and
# history-plot.png (and the operator's guide's copies in docs/ru/images), from a made-up week of a plant (autotests/historypictures.cpp). Run it
# after changing either window and commit the pictures with the change.
#   scripts/history_pictures.sh [build directory]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target history_pictures
export QT_QPA_PLATFORM=offscreen TZ=Europe/Moscow LC_ALL=C.UTF-8
ZARION_HISTORY_PICTURES="$root/docs/images" "$build/autotests/history_pictures"
# The operator's guide carries its own copies: its folder goes into the package.
cp "$root/docs/images/history-journal.png" "$root/docs/images/history-plot.png" "$root/docs/ru/images/"
