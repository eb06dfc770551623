# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix). Test programs run under Wine's 64-bit
# loader (package wine64) in a 64-bit prefix. SSE2 and a 16-byte aligned
# stack at every call are part of the x64 calling convention: no flags for
# them.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORL_MINGW_PREFIX x86_64-w64-mingw32)
set(QUORL_WINE_NAMES wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
