# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686):
#
#   cmake -S . -B build-win32 --toolchain cmake/mingw-i686.cmake
#   cmake --build build-win32
#   ctest --test-dir build-win32        # runs the test programs under Wine
#
# The -win32 compilers are used: their libstdc++ uses Windows' own threading, so the programs carry no
# threading runtime. The -posix ones link in libwinpthread, whose clock and thread emulation import
# SetSystemTime, GetThreadContext, SetThreadContext and SuspendThread, calls that scanners flag and the
# programs never make. The price: gcc 12's -win32 libstdc++ has no std::thread, std::mutex or
# std::condition_variable, which nothing here uses. Everything is linked statically, so a program needs
# no DLL beyond those Windows ships (KERNEL32, msvcrt, USER32, ...).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QUORVALE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVALE_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QUORVALE_MINGW_TRIPLE}-g++-win32)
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
