# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX thread
# model, which JUCE's threads need). Static runtime, so nothing but the
# program itself has to ship.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake -DKIVANDER_WINDOWS_PREFIX=<libraries> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KIVANDER_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIVANDER_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIVANDER_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KIVANDER_MINGW}-windres)

# The cross-built libraries (scripts/build-windows-libraries.sh) beside
# Debian's MinGW ones.
set(KIVANDER_WINDOWS_PREFIX "" CACHE PATH "Prefix of the cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIVANDER_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${KIVANDER_MINGW} ${KIVANDER_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${KIVANDER_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${KIVANDER_MINGW}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
