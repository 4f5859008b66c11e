# Builds the conversion core as a WebAssembly module for the web page: clang with Debian's WASI
# C library and libc++ (scripts/install-deps.sh web). A reactor module: no main, the page's worker calls
# its exports. C++ exceptions are off (the WASI libc++ has none); running out of memory traps.
#   cmake -S . -B build-wasm --toolchain cmake/wasm32-wasi.cmake && cmake --build build-wasm
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The compiler check links no program: a reactor has no main.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# SIMD (the 16-byte steps of convert/unit_scan.h) is in every browser that runs module workers.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -msimd128")
set(CMAKE_C_FLAGS_INIT "-msimd128")
# Debian's WASI libraries carry debug information: stripped, the module is a twentieth of the size.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mexec-model=reactor -Wl,--strip-all")
# clang runs binaryen's wasm-opt after every link that has an -O level other than -O0, whenever a
# wasm-opt is on PATH: the module would then depend on what else the machine has installed (and
# wasm-opt fails on a stripped module that uses SIMD). -O at link time does nothing else, so every
# link ends with -O0; the code is optimised when it is compiled.
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -O0")
set(CMAKE_C_LINK_EXECUTABLE "<CMAKE_C_COMPILER> <FLAGS> <CMAKE_C_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -O0")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
