# The 64-bit Windows programs, for 64-bit TWAIN sources.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELLORY_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
