# The files Debian asks of a package beside its content: the copyright in
# the machine-readable form, the changelog compressed as Debian wants it,
# and the ldconfig trigger in place of maintainer scripts (a package with
# no postrm is gone whole after `apt-get remove`, with no config-files
# state left behind).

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

# The changelog's newest entry must be this version.
configure_file(cmake/debian/changelog.in ${quorl_debian_dir}/changelog @ONLY)
file(STRINGS ${quorl_debian_dir}/changelog quorl_changelog_top LIMIT_COUNT 1)
if(NOT quorl_changelog_top MATCHES "^quorl \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog.in does not begin with version "
    "${PROJECT_VERSION}: ${quorl_changelog_top}")
endif()
# gzip -n keeps no name or time in the file, so the package is the same
# from build to build.
find_program(QUORL_GZIP gzip REQUIRED)
execute_process(COMMAND ${QUORL_GZIP} -9nc ${quorl_debian_dir}/changelog
  OUTPUT_FILE ${quorl_debian_dir}/changelog.gz
  COMMAND_ERROR_IS_FATAL ANY)

install(FILES ${quorl_debian_dir}/copyright ${quorl_debian_dir}/changelog.gz
  DESTINATION ${QUORL_DOC_DIR})

# CPack writes a postinst and a postrm calling ldconfig unless files of
# those names are listed as control files; names that lead to no file keep
# both scripts out (CPack notes them as missing), and the trigger asks
# ldconfig to run instead.
set(QUORL_DEBIAN_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
  ${quorl_debian_dir}/no-scripts/postinst
  ${quorl_debian_dir}/no-scripts/postrm)

# Debian keeps manual pages compressed. Included last, this step runs
# after every rule that installs a page, whichever folder it is in.
install(CODE "set(QUORL_GZIP [[${QUORL_GZIP}]])
set(QUORL_MAN_DIR [[${CMAKE_INSTALL_MANDIR}]])")
install(SCRIPT cmake/QuorlCompressManPages.cmake)
