# Cross-builds for 32-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-i686-posix). Test programs run under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORL_MINGW_PREFIX i686-w64-mingw32)
set(QUORL_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# SSE2, as Visual C++ has assumed for 32-bit code since 2012 and Windows
# since 8: the streams search their buffers 16 bytes at a time. Hosts keep
# their stack only 4-byte aligned, so each function that needs more aligns
# its own frame (stated here, though it is MinGW's default).
set(CMAKE_C_FLAGS_INIT "-msse2 -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mstackrealign")
