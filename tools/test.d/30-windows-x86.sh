# The 32-bit Windows DLL (MinGW-w64 i686, with the engine built from
# Debian's source package) and the whole test suite under Wine, the zip
# (patlink-<version>-windows-x86.zip) included: package.zip unpacks it.
packages() {
  echo g++-mingw-w64-i686 wine wine32:i386 dpkg-dev xz-utils file unzip
}

# `apt-get source libonig` needs Debian's source index; a fresh machine
# lists binary packages only.
ensure_engine_source_index() {
  if apt-cache showsrc libonig 2>/dev/null | grep -q '^Package: libonig$'; then
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "no deb-src entry for Debian's archive; as root add one (see $BASH_SOURCE) and run apt-get update" >&2
    return 1
  fi
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  say "adding Debian's source index ($codename)"
  cat >/etc/apt/sources.list.d/patlink-debian-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
}

run() {
  # The configure step fetches the source into build/windows-x86 once.
  ls -d build/windows-x86/engine-source/libonig-*/ >/dev/null 2>&1 || ensure_engine_source_index
  cmake --preset windows-x86 >/dev/null
  cmake --build --preset windows-x86 -j "$JOBS"
  file build/windows-x86/patlink.dll
  grep -q ': package.zip$' <<<"$(ctest --preset windows-x86 -N -R '^package\.zip$')" ||
    { echo "test package.zip is not registered" >&2; return 1; }
  ctest --preset windows-x86 -j "$JOBS"
}
