# Cross-compiling the browser build with Debian's emscripten: the instrument's
# C interface as a WebAssembly module (built with SIMD128), and the page.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/wasm-toolchain.cmake -DKIVANDER_WASM_PREFIX=<FFTW for wasm>
#         -DKIVANDER_HOST_TOOLS=<native tree> ...
# scripts/build-web.sh builds FFTW and drives this.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# FFTW compiled with emscripten (single precision, SIMD128), beside emscripten's own libraries.
set(KIVANDER_WASM_PREFIX "" CACHE PATH "Prefix of FFTW built for WebAssembly")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIVANDER_WASM_PREFIX)
list(APPEND CMAKE_FIND_ROOT_PATH ${KIVANDER_WASM_PREFIX})
set(ENV{PKG_CONFIG_LIBDIR} "${KIVANDER_WASM_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# emcc's JavaScript steps need Debian's node modules, whichever node is on PATH.
set(ENV{NODE_PATH} /usr/share/nodejs)

set(CMAKE_C_FLAGS_INIT "-msimd128")
set(CMAKE_CXX_FLAGS_INIT "-msimd128")

# The page needs the instrument alone: no JUCE, tests or benchmarks in this tree.
set(KIVANDER_WITH_JUCE OFF CACHE BOOL "")
set(KIVANDER_BUILD_TESTS OFF CACHE BOOL "")
set(KIVANDER_BUILD_BENCH OFF CACHE BOOL "")
