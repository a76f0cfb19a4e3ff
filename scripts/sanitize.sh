#!/usr/bin/env bash
# Builds everything with clang under the address and undefined-behaviour sanitizers into
# build-sanitize/ (or $SANITIZE_BUILD_DIR), runs the whole test suite there, then every
# fuzzer over its seeds in fuzz/corpus/ (each input once) and for FUZZ_SECONDS (60) each,
# as many fuzzers at a time as there are cores. Non-zero exit on any sanitizer report,
# failing test or crashing input. Findings are kept under <build>/findings/: the
# sanitizers' reports (sanitizer-logs/), each fuzzer's crashing inputs and a REPRODUCE
# file with the command that replays one, and the times and fuzzers' figures of the run.
# See docs/sanitizers-and-fuzzing.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SANITIZE_BUILD_DIR:-$root/build-sanitize}"
fuzz_seconds="${FUZZ_SECONDS:-60}"
cores="$(nproc)"
jobs="${ZARION_TEST_JOBS:-$((cores * 2))}"
fuzz_jobs="${FUZZ_JOBS:-$cores}"
findings="$build_dir/findings"
times="$findings/times.txt"

step() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }
took() { printf '%-12s %5d s\n' "$1" "$2" | tee -a "$times"; }

source "$root/scripts/compiler-cache.sh"

# Findings of an earlier run go first, so that nothing stale fails this one or hides in it.
rm -rf "$findings"
mkdir -p "$findings"

# The suite runs some programs as another user, who cannot reach into a clone private to
# its owner (as a CI clone often is): the suppressions they read and the reports they write
# lie in a folder of the run's own under /tmp, and the reports are kept in findings/.
shared="$(mktemp -d "${TMPDIR:-/tmp}/zarion-sanitize.XXXXXX")"
trap 'rm -rf "$shared"' EXIT
chmod 755 "$shared"
suppressions="$shared/lsan.supp"
install -m 644 "$root/scripts/lsan.supp" "$suppressions"
logs="$shared/sanitizer-logs"
mkdir -p "$logs"
chmod 1777 "$logs"

step "configure and build ($build_dir)"
start=$SECONDS
# The project is C++ only; no benchmarks here (timings under the sanitizers mean nothing).
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${CXX:-clang++-14}" \
  -DSANITIZE=address,undefined -DZARION_BUILD_FUZZERS=ON -DZARION_BUILD_BENCH=OFF \
  -DZARION_LSAN_SUPPRESSIONS="$suppressions" \
  "${compiler_cache[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j"$cores"
took build $((SECONDS - start))

# The reports name functions only through llvm-symbolizer (llvm-14), and the leak
# suppressions match those names.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

# Every sanitized process (the tests and the simulator, zarionctl and the agent they start)
# writes its report to a file of its own: a report from a child whose output a test never
# reads still fails the run.
export ASAN_OPTIONS="detect_leaks=1:log_path=$logs/asan:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"

reports() { find "$findings/sanitizer-logs" -type f -size +0 | sort; }
status=0

step "test suite under the sanitizers"
start=$SECONDS
if ! (cd "$build_dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"); then
  echo "sanitize: failing tests" >&2
  status=1
fi
took suite $((SECONDS - start))
cp -a "$logs" "$findings/sanitizer-logs"
if [ -n "$(reports)" ]; then
  echo "sanitize: sanitizer reports from the test suite:" >&2
  for report in $(reports); do echo "---- $report" >&2; head -n 60 "$report" >&2; done
  status=1
fi

# One fuzzer, in a folder of its own (its working directory too, for what a reader
# dumps there): its seeds once each, then a timed run from a scratch copy of them (new
# inputs stay in the build folder). A crash leaves its input in that folder.
fuzz_one() {
  local fuzzer="$1" name corpus dict out
  name="$(basename "$fuzzer")"
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  dict="$root/fuzz/${name#fuzz_}.dict"
  out="$findings/$name"
  mkdir -p "$out/corpus"
  cd "$out"
  local options=(-artifact_prefix="$out/" -print_final_stats=1 -rss_limit_mb=4096 -timeout=60)
  [ -f "$dict" ] && options+=(-dict="$dict")
  # fuzz/<name>.options: a fuzzer's own flags, one a line (a quiet one for a chatty reader).
  [ -f "$root/fuzz/${name#fuzz_}.options" ] && mapfile -t -O "${#options[@]}" options \
    < <(grep -v '^#' "$root/fuzz/${name#fuzz_}.options")
  if ! "$fuzzer" "${options[@]}" -runs=0 "$corpus" >"$out/regression.log" 2>&1; then
    echo "sanitize: $name fails on a seed of $corpus"
    return 1
  fi
  [ "$fuzz_seconds" -gt 0 ] || return 0
  if ! nice "$fuzzer" "${options[@]}" -max_total_time="$fuzz_seconds" "$out/corpus" "$corpus" \
      >"$out/fuzz.log" 2>&1; then
    echo "sanitize: $name found a crashing input"
    return 1
  fi
  local runs speed features
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/fuzz.log")"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/fuzz.log")"
  features="$(grep -o 'ft: [0-9]*' "$out/fuzz.log" | tail -n1 | cut -d' ' -f2)"
  printf '%-20s %10s runs %8s exec/s %6s features\n' "$name" "$runs" "$speed" "$features" >"$out/figures.txt"
}

# What a failed fuzzer leaves: the command that replays each input it saved, and the
# end of its output.
fuzz_failed() {
  local fuzzer="$1" name input
  name="$(basename "$fuzzer")"
  for input in "$findings/$name"/crash-* "$findings/$name"/leak-* "$findings/$name"/timeout-* \
      "$findings/$name"/oom-*; do
    [ -e "$input" ] || continue
    echo "QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp $fuzzer $input" >>"$findings/$name/REPRODUCE"
  done
  cat "$findings/$name/outcome" >&2
  tail -n 40 "$findings/$name"/*.log >&2 || true
  [ -f "$findings/$name/REPRODUCE" ] && echo "sanitize: replay with $(head -n1 "$findings/$name/REPRODUCE")" >&2
  return 0
}

# The fuzzers run with LeakSanitizer's suppressions but report to their own output.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
step "fuzzers: seeds once, then ${fuzz_seconds} s each, ${fuzz_jobs} at a time"
start=$SECONDS
fuzzers=()
for fuzzer in "$build_dir"/fuzz/fuzz_*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] && fuzzers+=("$fuzzer")
done
running=0
for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer")"
  mkdir -p "$findings/$name"
  ( if QT_QPA_PLATFORM=offscreen fuzz_one "$fuzzer" >"$findings/$name/outcome" 2>&1; then
      touch "$findings/$name/passed"
    fi ) &
  running=$((running + 1))
  if [ "$running" -ge "$fuzz_jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer")"
  if [ -f "$findings/$name/passed" ]; then
    [ -f "$findings/$name/figures.txt" ] && tee -a "$findings/fuzz-figures.txt" <"$findings/$name/figures.txt"
  else
    status=1
    fuzz_failed "$fuzzer"
  fi
done
took fuzzers $((SECONDS - start))

took total "$SECONDS"
[ "$status" -eq 0 ] && echo "sanitize: clean" || echo "sanitize: FAILED (findings under $findings)" >&2
exit "$status"
