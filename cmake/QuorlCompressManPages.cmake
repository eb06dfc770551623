# Install step of a system install: compresses the installed manual pages
# with gzip -9n, as Debian wants them, and names the compressed files in
# the install manifest in place of the plain ones.
# The manifest names files without DESTDIR.
set(quorl_man_root "${CMAKE_INSTALL_PREFIX}/${QUORL_MAN_DIR}")
file(GLOB_RECURSE quorl_pages "$ENV{DESTDIR}${quorl_man_root}/man*/*")
foreach(page IN LISTS quorl_pages)
  if(page MATCHES "\\.gz$" OR IS_SYMLINK "${page}")
    continue()
  endif()
  message(STATUS "Compressing: ${page}")
  execute_process(COMMAND "${QUORL_GZIP}" -9nf "${page}"
    COMMAND_ERROR_IS_FATAL ANY)
  string(LENGTH "$ENV{DESTDIR}" destdir_length)
  string(SUBSTRING "${page}" ${destdir_length} -1 installed)
  list(REMOVE_ITEM CMAKE_INSTALL_MANIFEST_FILES "${installed}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}.gz")
endforeach()
