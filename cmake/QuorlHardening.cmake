# quorl_hardening: the hardening flags Debian's own packages are built with
# (dpkg-buildflags, hardening=+all), for the library and the command alone:
# a parent project's targets and flags are left as they are.
#
#   stack protector (strong), stack clash protection, and on x86 the CET
#     marks (-fcf-protection: IBT and shadow stack) where the compiler has
#     them;
#   _FORTIFY_SOURCE=2 in the optimized configurations (it needs the
#     optimizer, and without it glibc warns, which -Werror would make an
#     error), and not under a sanitizer, which checks the same calls itself;
#   read-only relocations bound at load (RELRO and BIND_NOW);
#   the command linked as a position-independent executable (the library is
#     position-independent anyway).
#
# MinGW-w64 for Windows: the DLL and the command keep ASLR with a relocation
# table (DYNAMIC_BASE), DEP (NX_COMPAT) and on 64-bit the high-entropy
# address space (HIGH_ENTROPY_VA), named explicitly; the link writes no
# time stamp, so the same sources give the same file. What GNU ld cannot
# give is noted in docs/windows.md: Control Flow Guard (/GUARD:CF) and the
# CET shadow-stack mark (/CETCOMPAT). The stack protector and fortified
# functions are left out there: MinGW-w64 takes them from libssp, which,
# linked statically, makes the DLL import ADVAPI32 as well, where Quorl.dll
# needs KERNEL32 and msvcrt alone.
include(CheckCCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(QUORL_HARDENING "Build the library and the command with hardening flags" ON)

add_library(quorl_hardening INTERFACE)
if(QUORL_HARDENING AND CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  if(WIN32)
    set(quorl_pe_flags --dynamicbase --nxcompat --no-insert-timestamp)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      list(APPEND quorl_pe_flags --high-entropy-va)
    endif()
    foreach(flag IN LISTS quorl_pe_flags)
      target_link_options(quorl_hardening INTERFACE "LINKER:${flag}")
    endforeach()
  else()
    foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
      string(MAKE_C_IDENTIFIER "QUORL_HAS${flag}" has_flag)
      check_c_compiler_flag(${flag} ${has_flag})
      if(${has_flag})
        target_compile_options(quorl_hardening INTERFACE ${flag})
      endif()
    endforeach()
    if(NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize=")
      # -U first: a compiler that defines it already (some distributions'
      # do) would otherwise warn of a redefinition.
      target_compile_options(quorl_hardening INTERFACE
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    endif()
    check_linker_flag(C "LINKER:-z,relro,-z,now" QUORL_HAS_RELRO_NOW)
    if(QUORL_HAS_RELRO_NOW)
      target_link_options(quorl_hardening INTERFACE "LINKER:-z,relro,-z,now")
    endif()
    check_pie_supported(LANGUAGES C CXX)
  endif()
endif()
