# What the MinGW-w64 cross-builds share (Debian's posix-threads toolchains).
# The architecture's toolchain file sets QUORL_MINGW_PREFIX and
# CMAKE_SYSTEM_PROCESSOR, then QUORL_WINE_NAMES: the Wine launchers to look
# for, best first. Test programs run under the launcher found.
set(CMAKE_SYSTEM_NAME Windows)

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

# Debian keeps the loaders of each architecture in /usr/lib/wine, and
# puts only `wine` (a script that starts the 32-bit loader, which starts
# the 64-bit one for a 64-bit program) on the PATH.
find_program(QUORL_WINE NAMES ${QUORL_WINE_NAMES}
  PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin
  DOC "The Wine launcher the test programs run under")
if(QUORL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORL_WINE})
endif()
