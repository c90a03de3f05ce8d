#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian 12:
#   build-windows/sproutdesk.exe         the desktop program
#   build-windows/sproutdesk-server.exe  the headless one
# statically linked, importing system DLLs only. The libraries come from
# Debian's source packages (apt-get source through a source list and lists
# folder of our own: the machine's apt sources are left as they are) and
# Debian's MinGW packages; they are built once and kept under
# build-windows/deps, keyed by their Debian versions.
#
#   SPROUTDESK_FRONTEND_DIST=DIR  embed an already built front end
#   SPROUTDESK_WINDOWS_TESTS=ON   build the C++ tests too (and GoogleTest for them)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${SPROUTDESK_WINDOWS_BUILD:-$root/build-windows}
jobs=${SPROUTDESK_JOBS:-4}
host=x86_64-w64-mingw32

bash "$root/scripts/setup-windows.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
deps=$out/deps
prefix=$deps/prefix
mkdir -p "$deps/src" "$deps/stamps" "$prefix/include" "$prefix/lib"

# --- Debian's source packages, through apt of our own --------------------------
aptdir=$deps/apt
apt_opts=(-o "Dir::Etc::SourceList=$aptdir/sources.list" -o "Dir::Etc::SourceParts=$aptdir/sources.list.d"
  -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache" -o "Debug::NoLocking=1")
mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
cat > "$aptdir/sources.list" <<'SOURCES'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
SOURCES
if ! ls "$aptdir/lists/"*Sources* > /dev/null 2>&1; then
  apt-get "${apt_opts[@]}" update
fi

# The newest source version in our lists.
source_version() {
  apt-cache "${apt_opts[@]}" showsrc "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

# Unpacks a source package once; prints its folder.
fetch_source() {
  # No colon in the folder: configure scripts read paths as PATH-like lists.
  local pkg=$1 version=$2 dir=$deps/src/$1_${2//[:~]/_}
  if [[ ! -f $dir/.unpacked ]]; then
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get "${apt_opts[@]}" source --only-source "$pkg=$version" > fetch.log 2>&1) ||
      { cat "$dir/fetch.log" >&2; return 1; }
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

# Builds pkg once per Debian version (and revision of its recipe, when
# given) with the function build_<name>; called as "beside=1 dep ...", in the
# background once its source is fetched (apt runs one at a time), awaited by
# await_deps.
building=()
dep() {
  local name=$1 pkg=$2 recipe=${3:-} version
  version=$(source_version "$pkg")
  [[ -n $version ]] || { echo "no source package $pkg" >&2; exit 1; }
  local stamp=$deps/stamps/$name-${version//[:~]/_}${recipe:+-$recipe}
  [[ -f $stamp ]] && return 0
  echo "== $name from $pkg $version"
  local src
  src=$(fetch_source "$pkg" "$version")
  if [[ ${beside:-} == 1 ]]; then
    build_one "$name" "$src" "$stamp" &
    building+=($!)
  else
    build_one "$name" "$src" "$stamp"
  fi
}
build_one() {
  "build_$1" "$2"
  rm -f "$deps/stamps/$1-"*
  touch "$3"
}
await_deps() {
  local p
  for p in "${building[@]}"; do wait "$p"; done
}

cross_cmake=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DSPROUTDESK_WINDOWS_PREFIX="$prefix"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF)

build_sqlite() {
  local src=$1 b=$deps/build/sqlite
  rm -rf "$b" && mkdir -p "$b"
  # The single-file form is made on this machine (it needs tclsh); then
  # compiled with the options Debian's own package uses, and FTS4/FTS5 and
  # JSON as its configure switches them on.
  (cd "$b" && "$src/configure" > configure.log 2>&1 && make sqlite3.c > make.log 2>&1)
  local flags
  flags=$(grep -o -- '-DSQLITE_[A-Z0-9_]*\(=[0-9]*\)\?' "$src/debian/rules" | sort -u | tr '\n' ' ')
  # shellcheck disable=SC2086
  $host-gcc-posix -O2 -fno-strict-aliasing $flags -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_JSON1 \
    -DSQLITE_OS_WIN=1 -c "$b/sqlite3.c" -o "$b/sqlite3.o"
  $host-ar rcs "$prefix/lib/libsqlite3.a" "$b/sqlite3.o"
  cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$prefix/include/"
}

# minizip from zlib's source package, as Debian builds its libminizip: the
# workbook reader opens zip files with it and libxlsxwriter writes them.
build_minizip() {
  local src=$1 b=$deps/build/minizip
  local m=$src/contrib/minizip
  rm -rf "$b" && mkdir -p "$b" "$prefix/include/minizip"
  for f in ioapi unzip zip iowin32; do
    $host-gcc-posix -O2 -c "$m/$f.c" -o "$b/$f.o"
  done
  rm -f "$prefix/lib/libminizip.a"
  $host-ar rcs "$prefix/lib/libminizip.a" "$b"/*.o
  cp "$m"/{ioapi,unzip,zip,iowin32,crypt}.h "$prefix/include/minizip/"
  # libxlsxwriter's search for minizip reads the zlib version beside it.
  cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"
}

build_expat() {
  local src=$1 b=$deps/build/expat
  rm -rf "$b"
  cmake -S "$src/expat" -B "$b" "${cross_cmake[@]}" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF \
    > "$deps/expat-configure.log"
  # Debian's later fixes test "XML_DTD == 1", as its own autotools build
  # defines it; the CMake header defines it empty.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' "$b/expat_config.h"
  cmake --build "$b" -j "$jobs" > "$deps/expat-build.log"
  cmake --install "$b" > /dev/null
}

build_xlsxwriter() {
  local src=$1 b=$deps/build/xlsxwriter
  rm -rf "$b"
  # Debian's minizip, built above, as Debian's own package uses it.
  cmake -S "$src" -B "$b" "${cross_cmake[@]}" -DUSE_SYSTEM_MINIZIP=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    > "$deps/xlsxwriter-configure.log"
  cmake --build "$b" -j "$jobs" > "$deps/xlsxwriter-build.log"
  cmake --install "$b" > /dev/null
}

build_gtest() {
  local src=$1 b=$deps/build/gtest
  rm -rf "$b"
  cmake -S "$src" -B "$b" "${cross_cmake[@]}" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON > "$deps/gtest-configure.log"
  cmake --build "$b" -j "$jobs" > "$deps/gtest-build.log"
  cmake --install "$b" > /dev/null
}

build_xcrypt() {
  local src=$1 b=$deps/build/xcrypt
  rm -rf "$b" && mkdir -p "$b"
  [[ -x $src/configure ]] || (cd "$src" && autoreconf -fi > "$deps/xcrypt-autoreconf.log" 2>&1)
  (cd "$b" && "$src/configure" --host=$host CC=$host-gcc-posix --prefix="$prefix" --disable-shared --enable-static \
      --enable-hashes=bcrypt --enable-obsolete-api=no --disable-werror > configure.log 2>&1 &&
    make -j "$jobs" > make.log 2>&1 && make install > install.log 2>&1) ||
    { tail -40 "$b"/*.log >&2; return 1; }
}

build_httplib() {
  cp "$1/httplib.h" "$prefix/include/"
}

# SQLite's one long compile runs beside the other libraries' builds.
beside=1 dep sqlite sqlite3
dep minizip zlib
dep expat expat
dep xlsxwriter libxlsxwriter minizip
if [[ ${SPROUTDESK_WINDOWS_TESTS:-OFF} == ON ]]; then dep gtest googletest; fi
dep xcrypt libxcrypt
dep httplib cpp-httplib
await_deps
# Header-only, from the Debian packages setup.sh installs.
mkdir -p "$prefix/headers"
ln -sfn /usr/include/boost "$prefix/headers/boost"
ln -sfn /usr/include/nlohmann "$prefix/headers/nlohmann"

# --- the project -----------------------------------------------------------------
# The embedding generator runs here, at build time.
mkdir -p "$out/host"
if [[ ! -x $out/host/embed_files || $root/tools/embed_files.cpp -nt $out/host/embed_files ]]; then
  g++ -std=c++20 -O2 "$root/tools/embed_files.cpp" -o "$out/host/embed_files"
fi
extra=()
[[ -n ${SPROUTDESK_FRONTEND_DIST:-} ]] && extra+=(-DSPROUTDESK_FRONTEND_DIST="$SPROUTDESK_FRONTEND_DIST")
cmake -S "$root" -B "$out" "${cross_cmake[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out/install" \
  -DSPROUTDESK_EMBED_TOOL="$out/host/embed_files" -DSPROUTDESK_FRONTEND_TESTS=OFF -DSPROUTDESK_TESTS=${SPROUTDESK_WINDOWS_TESTS:-OFF} "${extra[@]}" > "$out/configure.log" ||
  { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out" -j "$jobs"
for exe in sproutdesk.exe sproutdesk-server.exe; do
  [[ -f $out/$exe ]] && echo "built $out/$exe"
done
