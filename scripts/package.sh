#!/usr/bin/env bash
# Builds the Debian packages zarion-monitor, zarion-tools and virma-sim (and their -dbgsym
# packages) with CPack and checks them: lintian (pedantic, no error or warning), the manual
# pages (mandoc), the desktop entry and the AppStream metainfo as installed.
# It configures its own build-package/ (programs only, no tests) with the distribution's
# hardening flags (dpkg-buildflags); BUILD_DIR=... builds elsewhere. Extra arguments go to
# CMake. The packages' paths are the last three lines on standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-package}"
"$root/scripts/install-deps.sh"

# PIE, stack protector, _FORTIFY_SOURCE=2, -z relro -z now: what Debian builds its packages with.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
configure=(-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DZARION_BUILD_TESTS=OFF -DZARION_BUILD_BENCH=OFF
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags")
source "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build_dir" "${configure[@]}" "${compiler_cache[@]}" "$@" >/dev/null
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

arch="$(dpkg --print-architecture)"
packages=(zarion-monitor zarion-tools virma-sim)
rm -f "$build_dir"/*.deb "$build_dir"/*.ddeb
rm -rf "$build_dir/_CPack_Packages_out"
(cd "$build_dir" && cpack -G DEB -B "$build_dir/_CPack_Packages_out" >&2)
debs=()
for package in "${packages[@]}"; do
  for kind in "" -dbgsym; do
    suffix=deb
    [ -z "$kind" ] || suffix=ddeb
    file="${package}${kind}_${version}_${arch}.${suffix}"
    [ -f "$build_dir/_CPack_Packages_out/$file" ] || { echo "CPack made no $file" >&2; exit 1; }
    mv "$build_dir/_CPack_Packages_out/$file" "$build_dir/$file"
  done
  debs+=("$build_dir/${package}_${version}_${arch}.deb")
done
rm -rf "$build_dir/_CPack_Packages_out"

# What the desktop, the software centres and man read, checked as the packages carry it.
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$unpacked"
done
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop >&2
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml >&2
for page in "$unpacked"/usr/share/man/man1/*.1.gz "$unpacked"/usr/share/man/*/man1/*.1.gz; do
  # Debian's mandoc wants an explicit UTF-8 input for the Russian pages.
  lint="$(zcat "$page" | mandoc -T lint -W warning -K utf-8 2>&1 | sed "s|^<stdin>|$(basename "$page")|")" || true
  if [ -n "$lint" ]; then
    echo "$lint" >&2
    echo "mandoc finds fault with ${page#"$unpacked"}" >&2
    exit 1
  fi
done

# lintian, pedantic: errors and warnings fail the packages, the rest is shown.
lintian --fail-on error,warning --pedantic --display-info "${debs[@]}" >&2
printf '%s\n' "${debs[@]}"
