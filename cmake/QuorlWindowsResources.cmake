# The Windows resources: the version records of Quorl.dll and quorl.exe and
# the command's application manifest, configured from project(VERSION) and
# from LICENSE's copyright line (QUORL_COPYRIGHT_LINE), so that neither is
# written twice.
#
#   quorl_windows_resource(TEMPLATE OUT_VAR)  configures cmake/windows/
#   TEMPLATE.in into the build folder and sets OUT_VAR to the result.

set(QUORL_RC_COPYRIGHT "${QUORL_COPYRIGHT_LINE}")
set(QUORL_RC_COMPANY "The Quorl developers")
# The four numbers of a version record; the fourth is always 0.
set(QUORL_RC_VERSION
  "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(QUORL_RC_VERSION_TEXT
  "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, 0")
set(QUORL_MANIFEST_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUORL_MANIFEST_ARCH amd64)
else()
  set(QUORL_MANIFEST_ARCH x86)
endif()
set(QUORL_EXE_MANIFEST ${PROJECT_BINARY_DIR}/windows/quorl.exe.manifest)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/quorl.exe.manifest.in
  ${QUORL_EXE_MANIFEST} @ONLY)

function(quorl_windows_resource template out_var)
  set(output ${PROJECT_BINARY_DIR}/windows/${template})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/${template}.in
    ${output} @ONLY)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
