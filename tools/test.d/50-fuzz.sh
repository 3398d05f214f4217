# The fuzz build (clang): library, engine and suite under ASan+UBSan with
# coverage; the suite, the seed corpus and the regressions run; then the
# fuzzer runs for PATLINK_FUZZ_SECONDS (60 by default) and a finding fails
# the stage, leaving the input under build/fuzz/findings/.
packages() { echo clang libclang-rt-14-dev dpkg-dev; }

# Debian's source of the engine this machine has, unpacked once under
# build/, so that the engine is built with the same instrumentation. Uses a
# private apt setup that knows only Debian's source archive: nothing of the
# machine's own apt state changes. Prints the tree, or nothing.
fuzz_engine_source() {
  if [ -n "${PATLINK_FUZZ_ENGINE_SOURCE:-}" ]; then
    echo "$PATLINK_FUZZ_ENGINE_SOURCE"
    return
  fi
  local version upstream dir codename
  version=$(dpkg-query -W -f='${source:Version}' libonig-dev 2>/dev/null) || return 0
  upstream=${version%-*}
  upstream=${upstream#*:}
  dir=$ROOT/build/engine-source
  if [ ! -f "$dir/libonig-$upstream/src/oniguruma.h" ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial"
    {
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main"
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $codename-security main"
    } >"$dir/apt/sources.list"
    local apt=(apt-get -qq -o Dir::Etc::SourceList="$dir/apt/sources.list"
               -o Dir::Etc::SourceParts=/nonexistent -o Dir::State::Lists="$dir/apt/lists"
               -o Dir::Cache="$dir/apt/cache" -o Debug::NoLocking=1
               -o APT::Sandbox::User="$(id -un)")
    if ! { "${apt[@]}" update && (cd "$dir" && "${apt[@]}" source "libonig=$version"); } >&2; then
      echo "warning: could not fetch Debian's source of libonig $version" >&2
      return 0
    fi
  fi
  echo "$dir/libonig-$upstream"
}

run() {
  local source seconds=${PATLINK_FUZZ_SECONDS:-60}
  source=$(fuzz_engine_source)
  cmake --preset fuzz -DPATLINK_FUZZ_ENGINE_SOURCE="$source" >/dev/null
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

  # Every path of the scan against the engine's check, for half as long.
  local scan=build/fuzz/scanning
  mkdir -p "$scan/corpus" "$scan/findings"
  if ! build/fuzz/fuzz/patlink_scan_fuzz -timeout=10 -max_total_time="$((seconds / 2))" \
      -print_final_stats=1 -artifact_prefix="$scan/findings/" "$scan/corpus" fuzz/corpus \
      >"$scan/log" 2>&1; then
    tail -n 60 "$scan/log" >&2
    echo "the scan fuzzer found a fault; the input is in $scan/findings/" >&2
    return 1
  fi
  grep -E '^stat::number_of_executed_units' "$scan/log" || true
}
