#!/bin/sh
# Runs a Windows program of this build under Wine, for ctest
# (CMAKE_CROSSCOMPILING_EMULATOR): wine-run.sh <program.exe> [args...].
#
# The Wine prefix lives in the build tree (the program's nearest directory
# with a CMakeCache.txt), so builds share nothing with the user's ~/.wine.
# The build tree's top directory, where patlink.dll is, goes on Wine's
# search path: programs load the library by its file name. The exit status
# is the program's.
set -eu
[ $# -ge 1 ] || { echo "usage: wine-run.sh program.exe [args...]" >&2; exit 2; }

program=$1
build=$(cd "$(dirname "$program")" && pwd)
while [ ! -f "$build/CMakeCache.txt" ]; do
  [ "$build" != / ] || { echo "wine-run.sh: $program is not inside a build tree" >&2; exit 2; }
  build=$(dirname "$build")
done

WINE=${WINE:-wine}
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEARCH=win32
# No Mono or Gecko installers for a prefix that runs console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
# PATLINK_WINE_BUILD_PATH=0 leaves it off, for a test that must find the
# DLL only where it put it.
if [ "${PATLINK_WINE_BUILD_PATH:-1}" != 0 ]; then
  export WINEPATH="$(printf 'Z:%s' "$build" | tr / '\\')"
fi

# The first run creates the prefix (about half a minute); tests started in
# parallel wait for it instead of each creating their own.
if [ ! -f "$WINEPREFIX/.ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      "$WINE" wineboot --init >/dev/null 2>&1 || true
      wineserver -w 2>/dev/null || true
      : >"$WINEPREFIX/.ready"
    fi
  ) 9>"$build/wine-prefix.lock"
fi

exec "$WINE" "$@"
