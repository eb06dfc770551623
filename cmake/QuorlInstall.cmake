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

# Three install components, one Debian package each (libquorl1,
# libquorl-dev, quorl), so that a build that adds Quorl as a subproject can
# install the library alone:
#   Runtime       the library a program loads (on Windows Quorl.dll);
#   Development   what a build against it needs: the headers, the .so link
#                 or the import libraries, the CMake package, quorl.pc,
#                 quorl(3) and the documentation;
#   Command       the quorl command and quorl(1).
# A system install gives each package its own documentation folder, as
# Debian wants; any other tree keeps the documentation in share/doc/quorl.
if(QUORL_SYSTEM_INSTALL)
  set(QUORL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libquorl-dev)
else()
  set(QUORL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorl)
endif()
# The manual pages carry the version: each is made from its .in in
# tools/quorl/ into the build's man/ folder, where `man -l` reads it too.
# Debian keeps manual pages compressed; gzip -n keeps no name or time in
# the file, so the package is the same from build to build.
if(QUORL_SYSTEM_INSTALL)
  find_program(QUORL_GZIP gzip REQUIRED)
endif()
set(QUORL_MAN_DIR ${PROJECT_BINARY_DIR}/man)
foreach(section 1 3)
  configure_file(${PROJECT_SOURCE_DIR}/tools/quorl/quorl.${section}.in
    ${QUORL_MAN_DIR}/man${section}/quorl.${section} @ONLY)
endforeach()
function(quorl_man_page section out_var)
  set(page ${QUORL_MAN_DIR}/man${section}/quorl.${section})
  if(QUORL_SYSTEM_INSTALL)
    set(compressed ${QUORL_MAN_DIR}/quorl.${section}.gz)
    execute_process(COMMAND ${QUORL_GZIP} -9nc ${page} OUTPUT_FILE ${compressed}
      COMMAND_ERROR_IS_FATAL ANY)
    set(page ${compressed})
  endif()
  set(${out_var} ${page} PARENT_SCOPE)
endfunction()

# Installing a system tree with stripping (CPack, or cmake --install
# --strip) also drops the .comment section (the compilers' names and
# versions), as Debian's own strip step does.
function(quorl_install_strip_comment component file_expression)
  if(QUORL_SYSTEM_INSTALL AND CMAKE_OBJCOPY)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND [[${CMAKE_OBJCOPY}]] --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file_expression}\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
  endif()
endfunction()

# `cmake --build BUILD --target uninstall` removes what the installs from
# BUILD wrote and the folders they made (cmake/QuorlUninstall.cmake). The
# folders are known only while installing: before its first file, each
# install notes which of the folders below it is about to make. A build
# that adds Quorl as a subproject leaves uninstalling to its parent.
if(PROJECT_IS_TOP_LEVEL)
  set(quorl_install_dirs ${CMAKE_INSTALL_LIBDIR}/cmake/Quorl
    ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_INCLUDEDIR}
    ${QUORL_DOC_DIR}/docs)
  if(WIN32 OR QUORL_BUILD_TOOLS)
    list(APPEND quorl_install_dirs ${CMAKE_INSTALL_BINDIR})
  endif()
  if(NOT WIN32)
    list(APPEND quorl_install_dirs ${CMAKE_INSTALL_MANDIR}/man3)
    if(QUORL_BUILD_TOOLS)
      list(APPEND quorl_install_dirs ${CMAKE_INSTALL_MANDIR}/man1
        ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
    endif()
  endif()
  if(QUORL_SYSTEM_INSTALL)
    list(APPEND quorl_install_dirs ${CMAKE_INSTALL_DATAROOTDIR}/doc/libquorl1
      ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorl
      ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
  endif()
  install(CODE "set(QUORL_INSTALL_DIRS [[${quorl_install_dirs}]])
set(QUORL_UNINSTALL_RECORD [[${CMAKE_BINARY_DIR}/install_manifest.directories.txt]])
include([[${PROJECT_SOURCE_DIR}/cmake/QuorlUninstall.cmake]])
unset(QUORL_UNINSTALL_RECORD)" ALL_COMPONENTS)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DQUORL_BINARY_DIR=${CMAKE_BINARY_DIR}
      -P ${PROJECT_SOURCE_DIR}/cmake/QuorlUninstall.cmake
    COMMENT "Removing what the installs from ${CMAKE_BINARY_DIR} wrote"
    VERBATIM)
endif()

# On Windows the DLL is a RUNTIME file and its import library an ARCHIVE.
install(TARGETS Quorl EXPORT QuorlTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
quorl_install_strip_comment(Runtime
  "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:Quorl>")
install(FILES include/quorl.h ${QUORL_FFI_HEADER}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
if(WIN32)
  # The import library for MSVC, and the export list of this architecture
  # for hosts that make their own import library from it.
  install(FILES ${QUORL_MSVC_IMPORT_LIBRARY} ${QUORL_DEF}
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()
# The README's links into docs/ hold in the installed folder too.
install(FILES README.md CHANGELOG.md SECURITY.md DESTINATION ${QUORL_DOC_DIR}
  COMPONENT Development)
install(DIRECTORY docs/ DESTINATION ${QUORL_DOC_DIR}/docs
  COMPONENT Development FILES_MATCHING PATTERN "*.md")
# A system install carries the license in Debian's copyright files.
if(NOT QUORL_SYSTEM_INSTALL)
  install(FILES LICENSE DESTINATION ${QUORL_DOC_DIR} COMPONENT Development)
endif()
if(NOT WIN32)
  quorl_man_page(3 quorl_page_3)
  install(FILES ${quorl_page_3} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
    COMPONENT Development)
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
  install(TARGETS quorl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT Command)
  quorl_install_strip_comment(Command
    "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quorl>")
  if(NOT WIN32)
    quorl_man_page(1 quorl_page_1)
    install(FILES ${quorl_page_1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT Command)
    # Where bash-completion looks for a command's completion, named after
    # the command (pkg-config --variable=completionsdir bash-completion).
    install(FILES ${PROJECT_SOURCE_DIR}/tools/quorl/quorl.bash-completion
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
      RENAME quorl COMPONENT Command)
  endif()
endif()

# The CMake package. Quorl links its object libraries privately, so the
# export set holds the library alone.
install(EXPORT QuorlTargets NAMESPACE Quorl:: DESTINATION ${QUORL_CMAKE_DIR}
  COMPONENT Development)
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
  DESTINATION ${QUORL_CMAKE_DIR} COMPONENT Development)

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
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

if(QUORL_SYSTEM_INSTALL)
  include(cmake/QuorlDebian.cmake)
endif()

if(NOT QUORL_PACKAGE)
  return()
endif()
# Packages: the three .debs from a system install, the .tar.gz from any
# other Linux tree, a .zip on Windows.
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
# Read when CPack runs: SOURCE_DATE_EPOCH from the last commit when unset,
# and on a system install the Debian packages' dependencies.
if(TARGET quorl)
  set(QUORL_HAS_COMMAND ON)
  set(QUORL_COMMAND_FILE "$<TARGET_FILE:quorl>")
else()
  set(QUORL_HAS_COMMAND OFF)
endif()
configure_file(cmake/QuorlCPackOptions.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuorlCPackOptions.cmake.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/QuorlCPackOptions.cmake
  INPUT ${CMAKE_CURRENT_BINARY_DIR}/QuorlCPackOptions.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/QuorlCPackOptions.cmake)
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
    quorl_debian_packages()
  endif()
endif()
include(CPack)
