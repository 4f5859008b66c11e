# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686):
#
#   cmake -S . -B build-win32 --toolchain cmake/mingw-i686.cmake
#   cmake --build build-win32
#   ctest --test-dir build-win32        # runs the test programs under Wine
#
# QUORVALE_MINGW_THREADS picks the compilers' threading model:
#   posix (the default)  their libstdc++ has std::thread, std::mutex and friends (googletest needs them),
#                        from libwinpthread, linked in statically
#   win32                Windows' own threads and no threading runtime; gcc 12's libstdc++ then lacks
#                        std::mutex and std::thread, which the programs do not use. The release build
#                        (scripts/package-windows.sh) takes it: libwinpthread's clock and thread emulation
#                        import SetSystemTime, GetThreadContext, SetThreadContext and SuspendThread, calls
#                        that scanners flag and the programs never make.
# Everything is linked statically, so a program needs no DLL beyond those Windows ships (KERNEL32,
# msvcrt, USER32, ...), not even libwinpthread.
if(NOT DEFINED QUORVALE_MINGW_THREADS)
  set(QUORVALE_MINGW_THREADS posix)
endif()
if(NOT QUORVALE_MINGW_THREADS MATCHES "^(posix|win32)$")
  message(FATAL_ERROR "QUORVALE_MINGW_THREADS is posix or win32, not '${QUORVALE_MINGW_THREADS}'")
endif()
# CMake's compiler checks read this file again in a project of their own: hand the choice on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVALE_MINGW_THREADS)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QUORVALE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVALE_MINGW_TRIPLE}-gcc-${QUORVALE_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${QUORVALE_MINGW_TRIPLE}-g++-${QUORVALE_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${QUORVALE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVALE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Test programs (and anything else CMake runs from this build) go through Wine, with a private prefix
# kept in the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
