# The fuzz build (clang): library, engine and suite under ASan+UBSan with
# coverage; the suite, the seed corpus and the regressions run; then the
# fuzzer runs for PATLINK_FUZZ_SECONDS (60 by default) and a finding fails
# the stage, leaving the input under build/fuzz/findings/.
packages() { echo clang libclang-rt-14-dev; }

run() {
  local seconds=${PATLINK_FUZZ_SECONDS:-60}
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$JOBS"
  ctest --preset fuzz -j "$JOBS"

  local out=build/fuzz/fuzzing
  mkdir -p "$out/corpus" "$out/findings"
  # New inputs go to the first directory, never into the repository's.
  if ! build/fuzz/fuzz/patlink_fuzz -dict=fuzz/patterns.dict -timeout=10 \
      -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$out/findings/" "$out/corpus" fuzz/corpus fuzz/regressions \
      >"$out/log" 2>&1; then
    tail -n 60 "$out/log" >&2
    echo "the fuzzer found a fault; the input is in $out/findings/" >&2
    return 1
  fi
  grep -E '^(stat::number_of_executed_units|#[0-9]+[[:space:]]+DONE)' "$out/log" || true
}
