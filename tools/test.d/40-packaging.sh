# Installing and packaging: the consumers, the example hosts and the Debian
# packages (the ctest tests labelled packaging and example), then the
# packages installed with dpkg -i and used from the system's own paths.
#
# Where the packages go for that last step:
#   PATLINK_TEST_SYSTEM_INSTALL=1  into the system itself, removed again
#                                  afterwards (a throwaway machine: .ci/run)
#   otherwise, as root             into a private overlay of /usr, /etc and
#                                  /var that vanishes with the step
#   otherwise                      nowhere: apt-get only simulates it

packages() {
  echo python3 python3-cffi luajit dpkg-dev file make pkg-config
}

PACKAGING_TESTS=(consumer.install consumer.cmake consumer.pkgconfig package.deb
                 example.c example.python example.luajit ffi.luajit ffi.cffi)

run() {
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$JOBS"

  # Each of these is registered only when its tools were found; here they
  # all must be there.
  local listed t
  listed=$(ctest --preset default -N -L 'packaging|example')
  for t in "${PACKAGING_TESTS[@]}"; do
    grep -q ": $t\$" <<<"$listed" || { echo "test $t is not registered" >&2; return 1; }
  done
  # Cheap, and it makes the stage complete on its own (and builds the .debs).
  ctest --preset default -L 'packaging|example' -j "$JOBS"

  local debs=("$ROOT"/build/default/tests/package/libpatlink3_*.deb
              "$ROOT"/build/default/tests/package/libpatlink-dev_*.deb)
  say "dpkg -i ${debs[*]##*/}"
  if [ "${PATLINK_TEST_SYSTEM_INSTALL:-0}" = 1 ]; then
    packaging_system_install "${debs[@]}"
  elif [ "$(id -u)" = 0 ] && packaging_overlay_works; then
    echo "(into a private overlay of /usr, /etc and /var)"
    local scratch
    scratch=$(mktemp -d)
    unshare --mount --propagation private bash -c '
      set -euo pipefail
      source "$1/tools/lib.sh"; source "$1/tools/test.d/40-packaging.sh"
      shift; packaging_in_overlay "$@"' _ "$ROOT" "$scratch" "${debs[@]}" \
      || { rm -rf "$scratch"; return 1; }
    rm -rf "$scratch"
  else
    echo "(simulated: neither PATLINK_TEST_SYSTEM_INSTALL=1 nor root with overlays)"
    apt-get install -s --no-install-recommends "${debs[@]}" | grep -E '^(Inst|Conf) libpatlink'
  fi
}

packaging_overlay_works() {
  unshare --mount --propagation private true 2>/dev/null
}

# packaging_in_overlay <scratch-dir> <deb>...: in its own mount namespace,
# so that everything dpkg writes lands in the scratch directory and the
# system's own files stay as they are.
packaging_in_overlay() {
  local scratch=$1 dir
  shift
  for dir in usr etc var; do
    mkdir -p "$scratch/$dir/upper" "$scratch/$dir/work"
    mount -t overlay overlay \
      -o "lowerdir=/$dir,upperdir=$scratch/$dir/upper,workdir=$scratch/$dir/work" "/$dir"
  done
  packaging_system_install "$@"
}

# Installs the packages, uses them as a user of the system would (no
# prefix, no library path), and removes them again, also on failure.
packaging_system_install() (
  for p in libpatlink3 libpatlink-dev; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed"; then
      echo "$p is already installed; not touching it" >&2
      exit 1
    fi
  done
  work=$(mktemp -d)
  trap 'dpkg --purge libpatlink-dev libpatlink3 >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  dpkg -i "$@"

  lib=$(dpkg -L libpatlink3 | grep '/libpatlink\.so\.3$')
  kind=$(file -L "$lib")
  echo "$kind"
  grep -q 'ELF .* shared object' <<<"$kind"
  ldconfig -p | grep 'libpatlink\.so\.3 '

  make -s -C "$work" -f "$ROOT/tests/consumer/pkgconfig/Makefile"
  "$work/consumer"
  cmake -S "$ROOT/tests/consumer/cmake" -B "$work/cmake" >"$work/configure.log"
  grep 'patlink 3' "$work/configure.log"
  grep -q 'patlink 3[^ ]* in /usr/' "$work/configure.log"
  cmake --build "$work/cmake" >/dev/null
  "$work/cmake/consumer"
  (cd "$ROOT/examples/python" &&
     PATLINK_LIBRARY=libpatlink.so.3 PYTHONDONTWRITEBYTECODE=1 python3 -m unittest -q test_patlink)

  dpkg --purge libpatlink-dev libpatlink3
  [ ! -e "$lib" ] || { echo "$lib is still there after the purge" >&2; exit 1; }
  echo "installed, used and removed: libpatlink3, libpatlink-dev"
)
