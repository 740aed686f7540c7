#!/usr/bin/env bash
# Cross-builds the libraries the Windows build needs and Debian ships for
# Linux only (libpng, libjpeg, FFTW, FLAC, Ogg, Vorbis), from Debian's own
# source packages, into <dir>/prefix. The system's apt configuration is left
# alone: the sources are listed in a folder of their own under <dir>.
#   scripts/build-windows-libraries.sh <dir>
# A library already in the prefix is not built again.
set -euo pipefail
if [ $# -ne 1 ] || [ "$1" = --help ] || [ "$1" = -h ]; then
    echo "usage: $0 <dir>   (cross-builds the Windows libraries into <dir>/prefix)" >&2
    [ $# -eq 1 ] && exit 0 || exit 2
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
prefix=$dir/prefix
toolchain=$repo/cmake/windows-toolchain.cmake
host=x86_64-w64-mingw32
jobs=$(nproc)
mkdir -p "$prefix"

# fetch <source package>: unpacks it (with Debian's patches), prints its folder.
fetch() { "$repo/scripts/fetch-debian-source.sh" "$dir" "$1"; }

built() { [ -e "$prefix/lib/pkgconfig/$1.pc" ]; }

cmake_library() { # <source folder> <cmake options...>
    local source=$1; shift
    rm -rf "$source/cross-build"
    cmake -Wno-dev -S "$source" -B "$source/cross-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKIVANDER_WINDOWS_PREFIX="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$source/cross-build" -j"$jobs" >/dev/null
    cmake --install "$source/cross-build" >/dev/null
}

configure_library() { # <source folder> <configure options...>
    local source=$1; shift
    (cd "$source" && ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared "$@" >/dev/null &&
        make -j"$jobs" >/dev/null && make install >/dev/null)
}

if ! built fftw3f; then
    echo "Cross-building FFTW (single precision)"
    configure_library "$(fetch fftw3)" --enable-float --enable-sse2 --enable-avx --disable-fortran --with-our-malloc
fi
if ! built libpng; then
    echo "Cross-building libpng"
    cmake_library "$(fetch libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
fi
if ! built libjpeg; then
    echo "Cross-building libjpeg"
    source=$(fetch libjpeg-turbo)
    cmake_library "$source" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    # JUCE's loader reads libjpeg's internal header too, which Debian installs.
    cp "$source/jpegint.h" "$prefix/include/"
    # JUCE reads the header inside a namespace of its own and, with MinGW, looks
    # for boolean there, even when the Windows headers declared it before.
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
        "$prefix/include/jconfig.h"
fi
if ! built ogg; then
    echo "Cross-building Ogg"
    cmake_library "$(fetch libogg)" -DINSTALL_DOCS=OFF
fi
if ! built vorbis; then
    echo "Cross-building Vorbis"
    cmake_library "$(fetch libvorbis)" -DCMAKE_PREFIX_PATH="$prefix"
fi
if ! built flac; then
    echo "Cross-building FLAC"
    cmake_library "$(fetch flac)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
        -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF
    # Its header declares the functions as imported from a DLL unless told
    # otherwise, and its stack protector needs MinGW's libssp.
    sed -i -e '/^Cflags:/s/$/ -DFLAC__NO_DLL/' -e '/^Libs:/s/$/ -lssp/' "$prefix/lib/pkgconfig/flac.pc"
fi
echo "Windows libraries in $prefix"
