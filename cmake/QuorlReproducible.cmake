# The same commit gives the same packages, byte for byte, wherever it is
# built:
#   - no build path in the binaries: the folders of the sources and of the
#     build are mapped to "." in whatever the compiler records (file names
#     in debug information and in __FILE__);
#   - the programs find the library in the build tree through a search
#     path relative to themselves ($ORIGIN): installing takes the path out
#     of the dynamic section, but its text stays in the file;
#   - the import libraries are made from the folder they lie in, so their
#     member names carry no path (see CMakeLists.txt);
#   - the PE link writes no time stamp (cmake/QuorlHardening.cmake);
#   - the packages' file times are SOURCE_DATE_EPOCH, which CPack honours;
#     when it is unset the time of the last commit stands in for it
#     (cmake/QuorlCPackOptions.cmake.in, read when CPack runs).
include(CheckCCompilerFlag)

set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

add_library(quorl_reproducible INTERFACE)
check_c_compiler_flag(-ffile-prefix-map=a=b QUORL_HAS_FILE_PREFIX_MAP)
if(QUORL_HAS_FILE_PREFIX_MAP)
  target_compile_options(quorl_reproducible INTERFACE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()
target_link_libraries(quorl_hardening INTERFACE quorl_reproducible)
