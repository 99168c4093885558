# Cross-compiles for 64-bit Windows with Debian's mingw-w64 compilers. The -posix thread
# model is the one with std::thread and std::mutex; everything links statically so the
# executables need no DLL beside them. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VANTORIX_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VANTORIX_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTORIX_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTORIX_MINGW_HOST}-windres)

# The cross-built libraries of scripts/install-deps-windows, then the mingw-w64 system root.
set(VANTORIX_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps" CACHE PATH
    "Prefix of the cross-built static libraries")
# The compiler checks read this file again in projects of their own, inside this same CMake
# process: without the prefix they would fall back to the default one, and the pkg-config
# search path they set below would be the one the build is left with.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTORIX_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH "${VANTORIX_WINDOWS_DEPS}" /usr/${VANTORIX_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${VANTORIX_WINDOWS_DEPS}/lib/pkgconfig:/usr/${VANTORIX_MINGW_HOST}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Static libraries name their own dependencies in Libs.private.
set(PKG_CONFIG_ARGN --static)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# GCC 12 cannot link C++23 code statically at -O0 (duplicate std::type_info::operator==):
# a debug build optimises for debugging instead.
set(CMAKE_C_FLAGS_DEBUG_INIT "-g -Og")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-g -Og")

# Every test and test discovery runs under Wine, in a prefix of the build tree. Wine's
# debugger is kept out: it would attach to a program that crashes and wait forever, holding
# the test's output open, where the crash should end the program and show in its status.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe=" wine)
