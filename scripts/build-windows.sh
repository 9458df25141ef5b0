#!/usr/bin/env bash
# Cross-builds Ombrix for 64-bit Windows with Debian's MinGW-w64. Safe to run again.
#   scripts/build-windows.sh            the program and the test programs (build-windows/)
#   scripts/build-windows.sh --test     ... then every test of the core and platform layer
#                                       under Wine, and a smoke run of the program
#   scripts/build-windows.sh --package  ... then ombrix-windows-x64.zip, its DLLs checked
# The libraries Debian ships only for Linux are built for Windows from Debian's own source
# packages into a prefix kept outside the clone (OMBRIX_WINDOWS_CACHE, default
# ~/.cache/ombrix-windows), one per set of versions, so a second run reuses it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OMBRIX_WINDOWS_BUILD:-$root/build-windows}"
cache="${OMBRIX_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ombrix-windows}"
run_tests=0
make_package=0
for arg in "$@"; do
  case "$arg" in
    --test) run_tests=1 ;;
    --package) make_package=1 ;;
    *) echo "usage: $0 [--test] [--package]" >&2; exit 2 ;;
  esac
done

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)

# The tools: the cross compiler, the source packages' tools, Wine for the tests; zlib,
# which Debian ships built for MinGW (libcurl decodes compressed answers with it).
pkgs=(g++-mingw-w64-x86-64-posix cmake ninja-build make perl python3 unicode-data dpkg-dev ccache
      zip unzip wine64 wine binutils-mingw-w64-x86-64 curl libz-mingw-w64-dev)
# The build fetches the page's player with npm, and the smoke run reads JSON with Node.js;
# take Debian's only where none is present.
command -v npm >/dev/null 2>&1 || pkgs+=(nodejs npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Source packages need a deb-src entry; add one beside the machine's own entries.
sources=/etc/apt/sources.list.d/ombrix-deb-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$codename" "$codename" | "${sudo_cmd[@]}" tee "$sources" >/dev/null
  need_update=1
fi
if ((${#missing[@]} || need_update)); then
  "${sudo_cmd[@]}" apt-get update -q
fi
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The dependencies' prefix, named by the source versions and this recipe's revision.
recipe=4
deps=(curl re2 openssl googletest fmtlib spdlog nlohmann-json3 cpp-httplib)
key="recipe $recipe libz-mingw-w64-dev=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
for p in "${deps[@]}"; do
  version="$(apt-cache showsrc "$p" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1)"
  [[ -n "$version" ]] || { echo "build-windows: no source package $p" >&2; exit 1; }
  key+=" $p=$version"
done
prefix="$cache/deps-$(printf '%s' "$key" | sha256sum | cut -c1-16)"
toolchain="$root/cmake/windows-x64-mingw.cmake"
jobs="$(nproc)"
# The static zlib, not the import library of its DLL: the program carries no DLL.
zlib=/usr/x86_64-w64-mingw32/lib/libz.a

build_cmake_dep() {  # folder, then CMake options
  local src="$1"; shift
  rm -rf "$src/build-win"  # a build stopped halfway starts over
  cmake -S "$src" -B "$src/build-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$staging" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@"
  cmake --build "$src/build-win"
  cmake --install "$src/build-win"
}

# Each library is built once into the staging folder (a stamp file says it is there), so
# a run that was interrupted goes on where it stopped; the prefix is renamed into place
# when all are there.
step() {  # name, then the command; its output goes to a log shown only when it fails
  local name="$1"; shift
  [[ -f "$staging/.built-$name" ]] && return 0
  echo "build-windows: building $name"
  if ! "$@" >"$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log" >&2
    echo "build-windows: $name failed (log: $work/$name.log)" >&2
    exit 1
  fi
  touch "$staging/.built-$name"
}
dir() { find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1; }

build_openssl() {
  # In a subshell: the folder goes when the prefix is complete, and the script goes on.
  (
    cd "$(dir openssl)" &&
      ./Configure mingw64 no-shared no-tests no-dso \
        --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$staging" --libdir=lib &&
      make -j"$jobs" build_libs &&
      make install_dev
  )
}
build_curl() {
  # HTTP and SMTP (mail notices); the other protocols are left out.
  build_cmake_dep "$(dir curl)" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=OFF \
    -DCURL_DISABLE_FTP=ON -DCURL_DISABLE_FILE=ON -DCURL_DISABLE_TELNET=ON -DCURL_DISABLE_LDAP=ON \
    -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_TFTP=ON -DCURL_DISABLE_GOPHER=ON \
    -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_RTSP=ON -DCURL_DISABLE_MQTT=ON \
    -DCURL_DISABLE_SMB=ON -DCURL_DISABLE_SMTP=OFF -DCURL_DISABLE_NTLM=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_ZLIB=ON -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNICODE=ON \
    -DCURL_STATIC_CRT=OFF -DENABLE_MANUAL=OFF
}
build_re2() {
  # Debian's source leaves out the generated Unicode tables; they are made from the
  # machine's unicode-data, as Debian's own build does.
  (cd "$(dir re2)" && make REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc)
  build_cmake_dep "$(dir re2)" -DRE2_BUILD_TESTING=OFF
}
build_googletest() {
  build_cmake_dep "$(dir googletest)" -Dgtest_disable_pthreads=OFF
}
# fmt, spdlog and cpp-httplib are built as libraries, as Debian's packages build them:
# their header-only forms cost every object that includes them several seconds.
build_fmt() {
  build_cmake_dep "$(dir fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
}
build_spdlog() {
  build_cmake_dep "$(dir spdlog)" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF \
    -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_INSTALL=ON -DOMBRIX_WINDOWS_PREFIX="$staging"
}
build_httplib() {
  # Split into a header and a source file, as Debian's build does (with TLS, for the
  # tests' local HTTPS servers); the definitions match the program's.
  local src out
  src="$(dir cpp-httplib)"
  out="$src/split"
  rm -rf "$out"
  python3 "$src/split.py" -o "$out"
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -DCPPHTTPLIB_OPENSSL_SUPPORT \
    -D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE -I"$out" -I"$staging/include" \
    -c "$out/httplib.cc" -o "$out/httplib.o"
  x86_64-w64-mingw32-ar rcs "$staging/lib/libhttplib.a" "$out/httplib.o"
  cp "$out/httplib.h" "$staging/include/"
}
copy_headers() {
  cp -r "$(dir nlohmann-json3)/single_include/nlohmann" "$staging/include/"
}

if [[ ! -f "$prefix/.complete" ]]; then
  started=$SECONDS
  echo "build-windows: building the dependencies into $prefix ($key)"
  work="$prefix.work"
  staging="$prefix.partial"
  mkdir -p "$work" "$staging/include"
  if [[ ! -f "$work/.unpacked" ]]; then
    # apt-get source unpacks with Debian's patches applied.
    (cd "$work" && apt-get source -q "${deps[@]}" >source.log 2>&1) || { cat "$work/source.log" >&2; exit 1; }
    touch "$work/.unpacked"
  fi
  step openssl build_openssl
  step curl build_curl
  step re2 build_re2
  step googletest build_googletest
  step fmt build_fmt
  step spdlog build_spdlog
  step httplib build_httplib
  step headers copy_headers
  printf '%s\n' "$key" >"$staging/versions"
  rm -rf "$prefix" && mv "$staging" "$prefix" && touch "$prefix/.complete"
  rm -rf "$work"
  echo "build-windows: dependencies built in $((SECONDS - started)) s"
fi

# The program and its tests, through the same compiler cache as the Linux build.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
started=$SECONDS
# A build made over another prefix remembers its libraries' places: it starts over.
if [[ "$(cat "$build/.deps-prefix" 2>/dev/null)" != "$prefix" ]]; then
  rm -f "$build/CMakeCache.txt"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DOMBRIX_WINDOWS_PREFIX="$prefix" -DZLIB_LIBRARY="$zlib" -DCMAKE_BUILD_TYPE=Release -DOMBRIX_BUILD_TESTS=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
printf '%s\n' "$prefix" >"$build/.deps-prefix"
cmake --build "$build"
echo "build-windows: program and tests built in $((SECONDS - started)) s"

if ((run_tests)); then
  bash "$root/scripts/test-windows.sh" "$build"
fi
if ((make_package)); then
  bash "$root/scripts/package-windows.sh" "$build"
fi
