# The fuzz builds (clang), x86-64 (preset fuzz) and 32-bit x86 (fuzz-x86,
# -m32): library and engine under ASan+UBSan with coverage; the seed corpus
# and the regressions run, and on 32-bit x86 the whole suite, which the asan
# stage runs on x86-64; then the fuzzer runs for
# PATLINK_FUZZ_SECONDS (60 by default) on each, and a finding fails the
# stage, leaving the input under build/<preset>/fuzzing/findings/. clang's
# default for -m32 has no SSE2, so the 32-bit build scans with the
# word-at-a-time path.
packages() { echo clang libclang-rt-14-dev g++-multilib; }

run() {
  local preset
  for preset in fuzz fuzz-x86; do
    say "$preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$JOBS"
    ctest --preset "$preset" -j "$JOBS"
    stage_check "fuzzing ($preset)" fuzz_for "$preset" "${PATLINK_FUZZ_SECONDS:-60}"
  done
}

# fuzz_for <preset> <seconds>: the preset's fuzzers from the repository's
# inputs; fails on a finding.
fuzz_for() {
  local out=build/$1/fuzzing scan=build/$1/scanning seconds=$2
  local surface_status=0 scan_status=0 scan_pid
  mkdir -p "$out/corpus" "$out/findings" "$scan/corpus" "$scan/findings"
  # Every path of the scan against the engine's check, for half as long;
  # beside the surface's fuzzer where there is a CPU for each.
  "build/$1/fuzz/patlink_scan_fuzz" -timeout=10 -max_total_time="$((seconds / 2))" \
    -print_final_stats=1 -artifact_prefix="$scan/findings/" "$scan/corpus" fuzz/corpus \
    >"$scan/log" 2>&1 &
  scan_pid=$!
  [ "$JOBS" -ge 2 ] || wait "$scan_pid" || scan_status=$?
  # New inputs go to the first directory, never into the repository's.
  "build/$1/fuzz/patlink_fuzz" -dict=fuzz/patterns.dict -timeout=10 \
    -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/findings/" "$out/corpus" fuzz/corpus fuzz/regressions \
    >"$out/log" 2>&1 || surface_status=$?
  [ "$JOBS" -lt 2 ] || wait "$scan_pid" || scan_status=$?

  if [ $surface_status != 0 ]; then
    tail -n 60 "$out/log" >&2
    echo "the fuzzer found a fault; the input is in $out/findings/" >&2
  fi
  if [ $scan_status != 0 ]; then
    tail -n 60 "$scan/log" >&2
    echo "the scan fuzzer found a fault; the input is in $scan/findings/" >&2
  fi
  [ $surface_status = 0 ] && [ $scan_status = 0 ] || return 1
  grep -E '^(stat::number_of_executed_units|#[0-9]+[[:space:]]+DONE)' "$out/log" || true
  grep -E '^stat::number_of_executed_units' "$scan/log" || true
}
