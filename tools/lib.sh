# Shared by tools/demo and tools/test. Sourced, not run.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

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
