# Shared by the tools (demo, test, bench, layouts, ...). Sourced, not run.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Parallel jobs for builds and ctest: the CPUs this process may use (nproc
# follows taskset and cgroup limits), or PATLINK_JOBS.
JOBS=${PATLINK_JOBS:-$(nproc 2>/dev/null || echo 2)}

say() { printf '\n== %s\n' "$*"; }

# install_packages <package>...: installs what is missing with apt-get.
# Packages with an :i386 suffix add the i386 architecture first. Without
# root, prints the command to run and fails.
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local i386=0
  for p in "${missing[@]}"; do case "$p" in *:i386) i386=1 ;; esac; done
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages; as root run:" >&2
    [ $i386 = 1 ] && echo "  dpkg --add-architecture i386 &&" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  say "installing ${missing[*]}"
  if [ $i386 = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# dpkg-dev and xz-utils: the configure step fetches and unpacks Debian's
# source of the engine (cmake/engine.cmake).
BASE_PACKAGES=(cmake make g++ dpkg-dev xz-utils pkg-config googletest valgrind)

# target_programs TARGET PACKAGE...: what tools/bench and tools/layouts
# need to build and run TARGET's programs (native, linux-x86,
# windows-x86) on this machine: installs the base packages, the target's
# test stage's and PACKAGE..., and sets `runner` to the command its
# programs run under (Wine's runner for windows-x86, none otherwise).
target_programs() {
  local target=$1 stage=
  shift
  runner=()
  case $target in
    linux-x86) stage=20-linux-x86 ;;
    windows-x86) stage=30-windows-x86; runner=("$ROOT/cmake/wine-run.sh") ;;
  esac
  if [ -z "$stage" ]; then
    install_packages "${BASE_PACKAGES[@]}" "$@"
    return
  fi
  source "$ROOT/tools/test.d/$stage.sh"
  install_packages "${BASE_PACKAGES[@]}" $(packages) "$@"
}

# with_wineserver <file> <command>...: runs the command (a Wine stage's
# ctest) with one wineserver kept alive throughout for the Wine prefix of
# the build tree that holds <file> (its DLL, say), and ends that server
# afterwards, also when the command fails or is interrupted. Programs that
# start while the previous one's server is going away fail for Wine's own
# reasons; see cmake/wine-run.sh.
with_wineserver() (
  local file=$1 runner=$ROOT/cmake/wine-run.sh
  shift
  trap '"$runner" --stop-server "$file"' EXIT
  "$runner" --start-server "$file"
  "$@"
)
