# What `cmake --build BUILD --target uninstall` removes: every file the
# build's installs wrote, as their manifests name them, and every folder
# they made, once it is empty; nothing else. A folder that was there
# before the install stays, and so does a folder that holds anything the
# install did not write.
#
# Included by the install itself (QUORL_UNINSTALL_RECORD set), before any
# file is written: each folder the install writes into (QUORL_INSTALL_DIRS,
# relative to the prefix unless absolute) and each of its parents that does
# not exist yet is added to BUILD/install_manifest.directories.txt, which
# keeps the folders earlier installs made while they exist.
#
# Run as a script (cmake -DQUORL_BINARY_DIR=BUILD -P QuorlUninstall.cmake)
# by the uninstall target: removes the files named in BUILD's
# install_manifest.txt and install_manifest_COMPONENT.txt, then the
# recorded folders, deepest first, each only if it is empty.
cmake_minimum_required(VERSION 3.25)

if(QUORL_UNINSTALL_RECORD)
  set(record ${QUORL_UNINSTALL_RECORD})
  set(made "")
  if(EXISTS ${record})
    file(STRINGS ${record} earlier)
    foreach(dir IN LISTS earlier)
      if(IS_DIRECTORY ${dir})
        list(APPEND made ${dir})
      endif()
    endforeach()
  endif()
  foreach(dir IN LISTS QUORL_INSTALL_DIRS)
    if(IS_ABSOLUTE ${dir})
      set(dir "$ENV{DESTDIR}${dir}")
    else()
      set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    cmake_path(NORMAL_PATH dir)
    cmake_path(ABSOLUTE_PATH dir)
    string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
    while(NOT IS_DIRECTORY ${dir})
      list(APPEND made ${dir})
      cmake_path(GET dir PARENT_PATH parent)
      if(parent STREQUAL dir)
        break()
      endif()
      set(dir ${parent})
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  list(JOIN made "\n" text)
  file(WRITE ${record} "${text}\n")
  return()
endif()

if(NOT QUORL_BINARY_DIR)
  message(FATAL_ERROR "usage: cmake -DQUORL_BINARY_DIR=BUILD -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
file(GLOB manifests ${QUORL_BINARY_DIR}/install_manifest.txt
  ${QUORL_BINARY_DIR}/install_manifest_*.txt)
if(NOT manifests)
  message(FATAL_ERROR "${QUORL_BINARY_DIR} has no install manifest: nothing "
    "was installed from it")
endif()
set(removed 0)
foreach(manifest IN LISTS manifests)
  file(STRINGS ${manifest} files)
  foreach(file IN LISTS files)
    if(IS_SYMLINK ${file} OR EXISTS ${file})
      if(IS_DIRECTORY ${file} AND NOT IS_SYMLINK ${file})
        message(WARNING "left ${file}: a folder, not the file installed there")
        continue()
      endif()
      file(REMOVE ${file})
      message(STATUS "Removed: ${file}")
      math(EXPR removed "${removed} + 1")
    endif()
  endforeach()
endforeach()

set(record ${QUORL_BINARY_DIR}/install_manifest.directories.txt)
set(kept "")
if(EXISTS ${record})
  file(STRINGS ${record} dirs)
  # Deepest first: a child's path is longer than its parent's.
  list(SORT dirs ORDER DESCENDING)
  foreach(dir IN LISTS dirs)
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    file(GLOB children LIST_DIRECTORIES true ${dir}/* ${dir}/.*)
    if(children)
      list(APPEND kept ${dir})
      message(STATUS "Kept: ${dir} (it holds other files)")
    else()
      file(REMOVE_RECURSE ${dir})
      message(STATUS "Removed: ${dir}/")
    endif()
  endforeach()
  if(kept)
    list(JOIN kept "\n" text)
    file(WRITE ${record} "${text}\n")
  else()
    file(REMOVE ${record})
  endif()
endif()
message(STATUS "uninstall: ${removed} files removed")
