# Cross builds run their test programs under Wine (the toolchain file finds
# the loader, QUORL_WINE) through BUILD/quorl-wine, in a prefix of the
# build's own, BUILD/wineprefix, which cmake/quorl_wine.sh makes on first
# use: ~/.wine and anything else that runs Wine on the machine stay apart
# from the suites. The same file runs anything else under that prefix:
# `build-win64/quorl-wine bin/quorl.exe version`.
if(NOT CMAKE_CROSSCOMPILING OR NOT QUORL_WINE)
  return()
endif()
set(quorl_wine_script ${PROJECT_SOURCE_DIR}/cmake/quorl_wine.sh)
set(QUORL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wineprefix)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/quorl-wine CONTENT [[
#!/bin/sh
# Runs a program under Wine in this build's own prefix (see @quorl_wine_script@).
exec bash '@quorl_wine_script@' '@QUORL_WINE_PREFIX@' '@QUORL_WINE@' "$@"
]] @ONLY)
file(CHMOD ${PROJECT_BINARY_DIR}/quorl-wine PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/quorl-wine)
