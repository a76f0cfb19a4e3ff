#!/usr/bin/env bash
# Builds the Debian package zarion-monitor_<version>_<arch>.deb with CPack and checks it:
# lintian (no error), the desktop entry and the AppStream metainfo as installed.
# From a clean tree it configures its own build-package/ (programs only, no tests);
# BUILD_DIR=... packages an existing build instead. Extra arguments go to CMake.
# The package's path is the last line on standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-package}"
"$root/scripts/install-deps.sh"

configure=(-DCMAKE_INSTALL_PREFIX=/usr)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  configure+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARION_BUILD_TESTS=OFF -DZARION_BUILD_BENCH=OFF)
fi
cmake -S "$root" -B "$build_dir" "${configure[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target zarion_package_files >&2

# The release is written once, in project(); the changelog and the metainfo only record it.
version="$(sed -n 's/^#define ZARION_VERSION "\(.*\)"$/\1/p' "$build_dir/generated/zarionversion.h")"
changelog_version="$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)"
if [ "$changelog_version" != "$version" ]; then
  echo "packaging/changelog starts with $changelog_version, the project is $version: add an entry" >&2
  exit 1
fi
if ! grep -q "<release version=\"$version\"" "$root/packaging/ru.olmarit.ZarionMonitor.metainfo.xml"; then
  echo "packaging/ru.olmarit.ZarionMonitor.metainfo.xml has no <release version=\"$version\">" >&2
  exit 1
fi

rm -f "$build_dir"/zarion-monitor_*.deb
(cd "$build_dir" && cpack -G DEB -B "$build_dir/_CPack_Packages_out" >&2)
deb="$build_dir/zarion-monitor_${version}_$(dpkg --print-architecture).deb"
mv "$build_dir/_CPack_Packages_out/$(basename "$deb")" "$deb"
rm -rf "$build_dir/_CPack_Packages_out"

# What the desktop and the software centres read, checked as the package carries it.
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop >&2
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml >&2

# lintian runs as an ordinary check here: errors fail the package, warnings are shown.
lintian --fail-on error --info "$deb" >&2
echo "$deb"
