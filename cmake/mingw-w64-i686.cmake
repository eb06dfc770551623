# Cross-builds for 32-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-i686-posix). Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUORL_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORL_MINGW_PREFIX}-windres)
set(CMAKE_AR ${QUORL_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUORL_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${QUORL_MINGW_PREFIX}-dlltool CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QUORL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUORL_WINE NAMES wine)
if(QUORL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORL_WINE})
endif()

# SSE2, as Visual C++ has assumed for 32-bit code since 2012 and Windows
# since 8: the streams search their buffers 16 bytes at a time. Hosts keep
# their stack only 4-byte aligned, so each function that needs more aligns
# its own frame (stated here, though it is MinGW's default).
set(CMAKE_C_FLAGS_INIT "-msse2 -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mstackrealign")
