# The 32-bit Windows programs: most scanners' TWAIN sources are 32-bit DLLs, which only a 32-bit
# process can load.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELLORY_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
