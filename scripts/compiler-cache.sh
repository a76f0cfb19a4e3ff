# Sourced by the build scripts: ccache when present, with paths taken relative to the
# clone, so that a fresh clone elsewhere (as CI makes) finds what an earlier build in any
# other clone compiled. Sets the array compiler_cache to the CMake arguments to add;
# empty when ccache is missing or the caller already named a launcher.
# shellcheck shell=bash
compiler_cache=()
if command -v ccache >/dev/null && [[ " $* " != *CMAKE_CXX_COMPILER_LAUNCHER* ]]; then
  compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
