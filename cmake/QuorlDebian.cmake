# The Debian packages of a system install, split as Debian splits its own
# libraries (libexpat1, libexpat1-dev, expat):
#   libquorl1     the library, named after its SONAME, with a symbols file
#                 and the ldconfig trigger;
#   libquorl-dev  the headers, the libQuorl.so link, the CMake package,
#                 quorl.pc, quorl(3) and the documentation;
#   quorl         the command and quorl(1).
# Each package carries its own copyright file (the license's words, taken
# from LICENSE, in the machine-readable form) and changelog. No package has
# maintainer scripts: ldconfig runs through the trigger, and a package
# without a postrm is gone whole after `apt-get remove`, with no
# config-files state left behind.
set(QUORL_DEB_RUNTIME libquorl${PROJECT_VERSION_MAJOR})
set(QUORL_DEB_DEVELOPMENT libquorl-dev)
set(QUORL_DEB_COMMAND quorl)

# The copyright file carries the license's own words, taken from LICENSE.
file(STRINGS LICENSE quorl_license_lines)
list(FILTER quorl_license_lines EXCLUDE REGEX "^MIT License$")
set(QUORL_COPYRIGHT "")
set(QUORL_LICENSE_TEXT "")
foreach(line IN LISTS quorl_license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(QUORL_COPYRIGHT "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    string(APPEND QUORL_LICENSE_TEXT " .\n")
  else()
    string(APPEND QUORL_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
# No blank line before the text, none after it.
string(REGEX REPLACE "^( \\.\n)+" "" QUORL_LICENSE_TEXT "${QUORL_LICENSE_TEXT}")
string(REGEX REPLACE "\n$" "" QUORL_LICENSE_TEXT "${QUORL_LICENSE_TEXT}")
set(quorl_debian_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(cmake/debian/copyright.in ${quorl_debian_dir}/copyright @ONLY)

# The changelog's newest entry is this version (older entries, once there
# are any, keep their own).
configure_file(cmake/debian/changelog.in ${quorl_debian_dir}/changelog @ONLY)
execute_process(COMMAND ${QUORL_GZIP} -9nc ${quorl_debian_dir}/changelog
  OUTPUT_FILE ${quorl_debian_dir}/changelog.gz
  COMMAND_ERROR_IS_FATAL ANY)

foreach(component Runtime Development Command)
  string(TOUPPER ${component} upper)
  install(FILES ${quorl_debian_dir}/copyright ${quorl_debian_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QUORL_DEB_${upper}}
    COMPONENT ${component})
endforeach()

# The symbols file names each export with the version that brought it, so
# that dpkg-shlibdeps asks of a program only the version it needs; the
# shlibs file serves older tools. Both are made from the one export list.
set(quorl_symbols "libQuorl.so.${PROJECT_VERSION_MAJOR} ${QUORL_DEB_RUNTIME} #MINVER#\n")
string(APPEND quorl_symbols "* Build-Depends-Package: ${QUORL_DEB_DEVELOPMENT}\n")
set(quorl_sorted_exports ${QUORL_EXPORTS})
list(SORT quorl_sorted_exports)
# The version that brought the three exports: a fact of the past, which
# stays when the version moves on.
set(quorl_exports_since 1.0.1)  # version-literal: history
foreach(name IN LISTS quorl_sorted_exports)
  string(APPEND quorl_symbols " ${name}@Base ${quorl_exports_since}\n")
endforeach()
file(WRITE ${quorl_debian_dir}/runtime/symbols "${quorl_symbols}")
file(WRITE ${quorl_debian_dir}/runtime/shlibs
  "libQuorl ${PROJECT_VERSION_MAJOR} ${QUORL_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n")

# lintian's notes that have a reason to stay, each with its reason.
configure_file(cmake/debian/libquorl1.lintian-overrides.in
  ${quorl_debian_dir}/lintian-overrides @ONLY)
install(FILES ${quorl_debian_dir}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME ${QUORL_DEB_RUNTIME} COMPONENT Runtime)

# The CPack settings of the three packages (called from QuorlInstall.cmake
# when the packages are made). Their Depends come from dpkg-shlibdeps, run
# when CPack runs (QuorlCPackOptions.cmake.in): CPack's own run of it could
# not see libquorl1's symbols file from the quorl package, and on a library
# in /usr/lib it adds maintainer scripts calling ldconfig.
macro(quorl_debian_packages)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  # Each package's description begins with its own summary line: left
  # unset, the generic summary is not put before it.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_COMPONENTS_ALL Runtime Development)
  if(TARGET quorl)
    list(APPEND CPACK_COMPONENTS_ALL Command)
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORL_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # CPack 3.25 writes no Multi-Arch field of its own: the line rides on
  # the Source field's value, which CPack writes as it is.
  set(quorl_same "quorl\nMulti-Arch: same")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QUORL_DEB_RUNTIME})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SOURCE "${quorl_same}")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "library that writes highlight files\n"
    "Quorl is a small dynamic library that a host application loads to\n"
    "write highlight files: a fixed comment header carrying highlight lines,\n"
    "then a line-by-line copy of an input text file with CR LF line ends.\n"
    ".\n"
    "This package holds the shared library, libQuorl.so.1.")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
    ${quorl_debian_dir}/runtime/symbols
    ${quorl_debian_dir}/runtime/shlibs)

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${QUORL_DEB_DEVELOPMENT})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SOURCE "${quorl_same}")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${QUORL_DEB_RUNTIME} (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "library that writes highlight files - development files\n"
    "Quorl is a small dynamic library that a host application loads to\n"
    "write highlight files: a fixed comment header carrying highlight lines,\n"
    "then a line-by-line copy of an input text file with CR LF line ends.\n"
    ".\n"
    "This package holds what a program built against Quorl needs: the C\n"
    "headers, the libQuorl.so link, a CMake package (find_package(Quorl)),\n"
    "a pkg-config file, the API's manual page and the documentation.")

  set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME ${QUORL_DEB_COMMAND})
  set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_COMMAND_PACKAGE_SOURCE quorl)
  set(CPACK_COMPONENT_COMMAND_DESCRIPTION
    "write highlight files from the command line\n"
    "Quorl is a small dynamic library that a host application loads to\n"
    "write highlight files: a fixed comment header carrying highlight lines,\n"
    "then a line-by-line copy of an input text file with CR LF line ends.\n"
    ".\n"
    "This package holds the quorl command, a host of the library for\n"
    "scripts and shells.")
  foreach(upper RUNTIME DEVELOPMENT COMMAND)
    string(JOIN "" CPACK_COMPONENT_${upper}_DESCRIPTION
      ${CPACK_COMPONENT_${upper}_DESCRIPTION})
  endforeach()
endmacro()
