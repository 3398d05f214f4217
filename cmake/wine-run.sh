#!/bin/sh
# Runs a Windows program of this build under Wine, for ctest
# (CMAKE_CROSSCOMPILING_EMULATOR):
#   wine-run.sh <program.exe> [args...]    runs it; the exit status is its own
#   wine-run.sh --start-server <file>      keeps one wineserver alive for the
#   wine-run.sh --stop-server <file>       build tree that holds <file> (a
#                                          program or the DLL), until stopped
#
# The Wine prefix lives in the build tree (the file's nearest directory with
# a CMakeCache.txt), so builds share nothing with the user's ~/.wine. Its
# architecture (win32, win64) follows the PE file it is created for. The
# build tree's top directory, where patlink.dll is, goes on Wine's search
# path: programs load the library by its file name.
#
# One wineserver serves every program of a test run. Left to itself, Wine
# starts a server for the first program and (Debian's wineserver runs with
# -p0) ends it as soon as the last program exits; a program that connects
# while that server is going away dies with "wine client error: recvmsg:
# Connection reset by peer" before running at all. The test stages start a
# server that stays until they stop it; a plain ctest gets one that lives on
# for PATLINK_WINE_IDLE seconds (60) after the last program, which outlasts
# any pause between two tests.
set -eu

usage() {
  echo "usage: wine-run.sh program.exe [args...] | --start-server file | --stop-server file" >&2
  exit 2
}
[ $# -ge 1 ] || usage
mode=run
case $1 in
  --start-server|--stop-server) [ $# -eq 2 ] || usage; mode=${1#--}; shift ;;
  -*) usage ;;
esac

file=$1
[ -f "$file" ] || { echo "wine-run.sh: no such file: $file" >&2; exit 2; }
build=$(cd "$(dirname "$file")" && pwd)
while [ ! -f "$build/CMakeCache.txt" ]; do
  [ "$build" != / ] || { echo "wine-run.sh: $file is not inside a build tree" >&2; exit 2; }
  build=$(dirname "$build")
done

# pe_arch <file>: the Wine architecture that runs the PE file, from the
# machine field of its COFF header (e_lfanew at 0x3c points to "PE\0\0").
pe_arch() {
  offset=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j$((offset + 4)) -N2 "$1" | tr -d ' ')
  case $machine in
    014c) echo win32 ;;
    8664|aa64) echo win64 ;;
    *) echo "wine-run.sh: $1 is not a Windows x86 or x64 program" >&2; return 1 ;;
  esac
}

WINE=${WINE:-wine}
WINESERVER=${WINESERVER:-wineserver}
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers for a prefix that runs console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
# PATLINK_WINE_BUILD_PATH=0 leaves it off, for a test that must find the
# DLL only where it put it.
if [ "${PATLINK_WINE_BUILD_PATH:-1}" != 0 ]; then
  export WINEPATH="$(printf 'Z:%s' "$build" | tr / '\\')"
fi

# ensure_ready <seconds>: the prefix exists (the first run creates it, about
# half a minute) and has a server that lives on for that long after its
# last program ("" for until stopped); a server already running is kept as
# it is. Callers started in parallel wait for each other here instead of
# each creating the prefix or a server.
#
# What starts here outlives the caller: the server and Wine's own background
# programs (services.exe and the like, which a new server's first program
# starts). They get none of the caller's descriptors: ctest waits until
# every holder of a test's output has closed it, and a holder of the lock
# would hold it for as long as it runs. So a new server's prefix is booted
# here, with wineboot, rather than by the caller's program.
ensure_ready() {
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    # A new prefix gets the architecture of the file it is made for; the
    # server must know it too, as it decides the layout of a prefix it finds
    # empty.
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      WINEARCH=$(pe_arch "$file") || exit 1
      export WINEARCH
    fi
    status=0
    "$WINESERVER" "-p$1" </dev/null >/dev/null 2>&1 9>&- || status=$?
    case $status in
      0|2) ;;  # started; already running
      *) echo "wine-run.sh: wineserver for $WINEPREFIX failed to start (status $status)" >&2
         exit 1 ;;
    esac
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      "$WINE" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
      : >"$WINEPREFIX/.ready"
    elif [ $status = 0 ]; then
      "$WINE" wineboot </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$build/wine-prefix.lock"
}

case $mode in
  start-server)
    ensure_ready ""
    ;;
  stop-server)
    # Ends the server and whatever still runs under it (a program that hung),
    # and waits until it has written the prefix back.
    if [ -d "$WINEPREFIX" ]; then
      "$WINESERVER" -k 2>/dev/null || true
      "$WINESERVER" -w 2>/dev/null || true
    fi
    ;;
  run)
    ensure_ready "${PATLINK_WINE_IDLE:-60}"
    exec "$WINE" "$@"
    ;;
esac
