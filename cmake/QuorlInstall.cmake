# What `cmake --install` puts in place, and the packages CPack makes of it:
# the header, the library, the quorl command with its man page, the two
# ways a consumer's build finds the library (a CMake package giving
# Quorl::Quorl, and quorl.pc for pkg-config) and the documentation. Test and
# internal targets are never installed.
#
# A tree configured for the prefix /usr is the system's own: GNUInstallDirs
# gives the library the multiarch folder (lib/x86_64-linux-gnu on Debian),
# paths are plain and absolute, and CPack makes the .deb. Any other prefix
# gives a tree that can be moved as a whole, and CPack makes the .tar.gz.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(UNIX AND NOT APPLE AND CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(QUORL_SYSTEM_INSTALL ON)
else()
  set(QUORL_SYSTEM_INSTALL OFF)
endif()

# The one place that names who maintains the packages: the .deb's
# Maintainer field, its changelog and its copyright file take it from here.
set(QUORL_PACKAGE_MAINTAINER
  "The Quorl developers <maintainers@users.noreply.c-seed-4f7641bd.example>"
  CACHE STRING "Maintainer of the packages, as \"Name <address>\"")
if(NOT QUORL_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "QUORL_PACKAGE_MAINTAINER must read \"Name <address>\", "
    "not \"${QUORL_PACKAGE_MAINTAINER}\"")
endif()

# The same name in a build that adds Quorl as a subdirectory as after
# find_package.
add_library(Quorl::Quorl ALIAS Quorl)

set(QUORL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorl)
set(QUORL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorl)

# On Windows the DLL is a RUNTIME file and its import library an ARCHIVE.
install(TARGETS Quorl EXPORT QuorlTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/quorl.h ${QUORL_FFI_HEADER}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  # The export list of this architecture, for hosts that make their own
  # import library from it; the documentation and the license sit at the
  # top of the zip.
  install(FILES ${QUORL_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES README.md CHANGELOG.md LICENSE DESTINATION .)
  install(DIRECTORY docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")
else()
  # The README's links into docs/ hold in the installed folder too.
  install(FILES README.md CHANGELOG.md DESTINATION ${QUORL_DOC_DIR})
  install(DIRECTORY docs/ DESTINATION ${QUORL_DOC_DIR}/docs
    FILES_MATCHING PATTERN "*.md")
  # A system install carries the license in Debian's copyright file.
  if(NOT QUORL_SYSTEM_INSTALL)
    install(FILES LICENSE DESTINATION ${QUORL_DOC_DIR})
  endif()
endif()

if(TARGET quorl)
  # The installed command finds the library beside it, wherever the tree
  # is unpacked. A system install needs no search path of its own: the
  # library lies where the loader looks anyway.
  if(UNIX AND NOT APPLE AND NOT QUORL_SYSTEM_INSTALL)
    file(RELATIVE_PATH quorl_bin_to_lib
      ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(quorl PROPERTIES
      INSTALL_RPATH "$ORIGIN/${quorl_bin_to_lib}")
  endif()
  install(TARGETS quorl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT WIN32)
    install(FILES tools/quorl/quorl.1
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# The CMake package. Quorl links its object libraries privately, so the
# export set holds the library alone.
install(EXPORT QuorlTargets NAMESPACE Quorl:: DESTINATION ${QUORL_CMAKE_DIR})
configure_package_config_file(cmake/QuorlConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuorlConfig.cmake
  INSTALL_DESTINATION ${QUORL_CMAKE_DIR})
# A new major version is a new SONAME: only the same major one will do.
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/QuorlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/QuorlConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QuorlConfigVersion.cmake
  DESTINATION ${QUORL_CMAKE_DIR})

# quorl.pc names its prefix relative to its own folder, so an unpacked
# archive or a DESTDIR tree works wherever it lies; a system install names
# the plain paths, as the system's own .pc files do.
if(QUORL_SYSTEM_INSTALL OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR
   IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUORL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(QUORL_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(QUORL_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH quorl_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" quorl_pc_to_prefix "${quorl_pc_to_prefix}")
  set(QUORL_PC_PREFIX "\${pcfiledir}/${quorl_pc_to_prefix}")
  set(QUORL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(QUORL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/quorl.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quorl.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorl.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Last, so that its step compressing the manual pages follows every rule
# that installs one.
if(QUORL_SYSTEM_INSTALL)
  include(cmake/QuorlDebian.cmake)
endif()

# Packages: the .deb from a system install, the .tar.gz from any other
# Linux tree, a .zip on Windows.
set(CPACK_PACKAGE_NAME quorl)
set(CPACK_PACKAGE_VENDOR "The Quorl developers")
set(CPACK_PACKAGE_CONTACT "${QUORL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Library that writes highlight files, with its command-line host")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorl is a small dynamic library that a host application loads to write\n"
  "highlight files: a fixed comment header carrying highlight lines, then a\n"
  "line-by-line copy of an input text file with CR LF line ends. The package\n"
  "holds the library, its C header, a CMake package and a pkg-config file\n"
  "for building against it, and the quorl command.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # One zip per architecture: a host loads only the DLL of its own bitness.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME "Quorl-${PROJECT_VERSION}-win64")
  else()
    set(CPACK_PACKAGE_FILE_NAME "Quorl-${PROJECT_VERSION}-win32")
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  if(QUORL_SYSTEM_INSTALL)
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORL_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION libs)
    # dpkg-shlibdeps works out the C library version the binaries need.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QUORL_DEBIAN_CONTROL_EXTRA})
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  endif()
endif()
include(CPack)
