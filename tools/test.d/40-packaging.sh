# Installing and packaging: the consumers and the example hosts (the ctest
# tests labelled packaging and example); the Debian packages for amd64 and
# i386 as tools/release builds them (lintian-clean), their contents; then
# both architectures' libpatlink3 installed side by side with dpkg -i, with
# libpatlink-dev, and used from the system's own paths.
#
# Where the packages go for that last step:
#   PATLINK_TEST_SYSTEM_INSTALL=1  into the system itself, removed again
#                                  afterwards (a throwaway machine: .ci/run)
#   otherwise, as root             into a private overlay of /usr, /etc and
#                                  /var that vanishes with the step
#   otherwise                      nowhere: apt-get only simulates it

packages() {
  echo python3 python3-cffi luajit ruby dpkg-dev build-essential debhelper lintian binutils-i686-linux-gnu \
    g++-multilib file make pkg-config
}

run() {
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$JOBS"

  # Cheap, and it makes the stage complete on its own.
  ctest --preset default -L 'packaging|example' -j "$JOBS"

  local dist=$ROOT/build/packaging/dist arch
  rm -rf "$dist"
  tools/release --out "$dist" deb
  for arch in amd64 i386; do
    stage_check package.$arch cmake -DDIR="$dist" -DARCH=$arch -DMULTIARCH="$(dpkg-architecture -a$arch -qDEB_HOST_MULTIARCH 2>/dev/null)" \
      -DVERSION="$(dpkg-parsechangelog -S Version)" -DWORK="$ROOT/build/packaging/check" \
      -P tests/package/check.cmake
  done

  local debs=("$dist"/libpatlink3_*_amd64.deb "$dist"/libpatlink3_*_i386.deb
              "$dist"/libpatlink-dev_*_amd64.deb "$dist"/libpatlink-dev_*_i386.deb)
  say "dpkg -i ${debs[*]##*/}"
  stage_check package.installed packaging_install "${debs[@]}"
}

# packaging_install <deb>...: installs, uses and removes the packages where
# the header says.
packaging_install() {
  local debs=("$@")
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
# prefix, no library path), and removes them again, also on failure. Both
# architectures' libpatlink3 go in side by side, as on a multiarch host.
packaging_system_install() (
  installed=$(dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' \
                'libpatlink3:*' 'libpatlink-dev:*' 2>/dev/null | grep ' installed$' || true)
  if [ -n "$installed" ]; then
    echo "already installed; not touching it: $installed" >&2
    exit 1
  fi
  work=$(mktemp -d)
  trap 'dpkg --purge libpatlink-dev:amd64 libpatlink-dev:i386 libpatlink3:amd64 libpatlink3:i386 >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  dpkg -i "$@"
  dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' 'libpatlink3:*'
  [ "$(dpkg-query -W -f='${Status}\n' libpatlink3:amd64 libpatlink3:i386 | grep -c ' installed$')" = 2 ]

  for arch in amd64 i386; do
    lib=$(dpkg -L libpatlink3:$arch | grep '/libpatlink\.so\.3$')
    kind=$(file -L "$lib")
    echo "$kind"
    case $arch in
      amd64) grep -q 'ELF 64-bit LSB shared object, x86-64' <<<"$kind" ;;
      i386) grep -q 'ELF 32-bit LSB shared object, Intel 80386' <<<"$kind" ;;
    esac
  done
  ldconfig -p | grep 'libpatlink\.so\.3 '
  [ "$(ldconfig -p | grep -c 'libpatlink\.so\.3 ')" = 2 ]

  # The C example host of each width finds its own library by file name,
  # and a program of each width links it through its own pkg-config file.
  for arch in amd64 i386; do
    case $arch in amd64) m=64 ;; i386) m=32 ;; esac
    cc -m$m -std=c99 -I"$ROOT/src" -o "$work/host$m" "$ROOT/examples/c/host.c" -ldl
    out=$("$work/host$m")
    grep "^0\. loaded libpatlink\.so\.3: patlink " <<<"$out"
    multiarch=$(dpkg-architecture -a$arch -qDEB_HOST_MULTIARCH 2>/dev/null)
    mkdir -p "$work/$arch"
    PKG_CONFIG_LIBDIR=/usr/lib/$multiarch/pkgconfig \
      make -s -C "$work/$arch" -f "$ROOT/tests/consumer/pkgconfig/Makefile" CC="cc -m$m"
    "$work/$arch/consumer"
    "$work/$arch/consumer-engine"
  done

  cmake -S "$ROOT/tests/consumer/cmake" -B "$work/cmake" >"$work/configure.log"
  grep 'patlink 3' "$work/configure.log"
  grep -q 'patlink 3[^ ]* in /usr/' "$work/configure.log"
  cmake --build "$work/cmake" >/dev/null
  "$work/cmake/consumer"
  "$work/cmake/consumer-engine"
  (cd "$ROOT/examples/python" &&
     PATLINK_LIBRARY=libpatlink.so.3 PYTHONDONTWRITEBYTECODE=1 python3 -m unittest -q test_patlink)
  cmake -DRUBY=ruby -DLIBRARY=libpatlink.so.3 -P "$ROOT/examples/ruby/check.cmake"
  # The installed plain declarations as FFI parsers take them, calling into
  # the library found by its soname.
  luajit "$ROOT/tests/ffi/luajit_host.lua" /usr/include/patlink_ffi.h libpatlink.so.3
  /usr/bin/python3 -B "$ROOT/tests/ffi/cffi_host.py" /usr/include/patlink_ffi.h libpatlink.so.3
  cmake -DLUAJIT=luajit -DHOST="$ROOT/examples/luajit/host.lua" -DLIBRARY=libpatlink.so.3 \
    -P "$ROOT/examples/luajit/check.cmake" >/dev/null

  dpkg --purge libpatlink-dev:amd64 libpatlink-dev:i386 libpatlink3:amd64 libpatlink3:i386
  for lib in /usr/lib/x86_64-linux-gnu/libpatlink.so.3 /usr/lib/i386-linux-gnu/libpatlink.so.3; do
    [ ! -e "$lib" ] || { echo "$lib is still there after the purge" >&2; exit 1; }
  done
  echo "installed side by side, used and removed: libpatlink3 and libpatlink-dev, amd64 and i386"
)
