# Cross-builds the Windows programs with Debian's mingw-w64 (the POSIX thread model, for
# std::thread and std::mutex), linked statically so that they need only the system's DLLs.
# Included by the toolchain file of each architecture (mingw-w64-x86_64.cmake,
# mingw-w64-i686.cmake), which sets CMAKE_SYSTEM_PROCESSOR and VELLORY_MINGW_PREFIX first.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT VELLORY_MINGW_PREFIX)
    message(FATAL_ERROR "mingw-w64.cmake is included by mingw-w64-<architecture>.cmake")
endif()

set(CMAKE_C_COMPILER ${VELLORY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLORY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLORY_MINGW_PREFIX}-windres)

# Libraries built for Windows (libtiff, GoogleTest) are installed into VELLORY_WINDOWS_SYSROOT;
# nothing of the build machine's own is ever found.
if(NOT VELLORY_WINDOWS_SYSROOT AND DEFINED ENV{VELLORY_WINDOWS_SYSROOT})
    set(VELLORY_WINDOWS_SYSROOT $ENV{VELLORY_WINDOWS_SYSROOT})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VELLORY_MINGW_PREFIX} ${VELLORY_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELLORY_WINDOWS_SYSROOT)
# pkg-config finds only the sysroot's libtiff-4.pc, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${VELLORY_WINDOWS_SYSROOT}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
