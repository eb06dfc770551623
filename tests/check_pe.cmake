# Checks a Windows program or DLL as the loader sees it, from the headers
# `objdump -p` prints:
#   FILE      the PE file;
#   MACHINE   the machine it is for, as objdump names its format (i386 or
#             x86-64), and with it the optional header's kind: PE32 for
#             i386, PE32+ for x86-64;
#   EXPORTS   when given, its export table's names, exactly (and every
#             exported address has a name: nothing is exported by ordinal
#             alone);
#   IMPORTS   the DLLs it may import from, any others failing;
#   REQUIRED  the DLLs it must import from;
#   HARDENED  when true, the loader's protections it must ask for: ASLR
#             (DYNAMIC_BASE), DEP (NX_COMPAT), and for x86-64 the
#             high-entropy address space (HIGH_ENTROPY_VA); and a zero time
#             stamp, so that one source gives one file.
# DLL names are compared without case, as Windows finds them.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${FILE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
string(REGEX MATCHALL "[^\n]+" rows "${listing}")

set(problems "")

# The machine and the optional header's magic: a loader of the other
# bitness refuses the file (error 193, BadImageFormatException).
if(DEFINED MACHINE)
  if(MACHINE STREQUAL "i386")
    set(expected_magic "010b (PE32)")
  elseif(MACHINE STREQUAL "x86-64")
    set(expected_magic "020b (PE32+)")
  else()
    message(FATAL_ERROR "MACHINE is i386 or x86-64, not '${MACHINE}'")
  endif()
  if(NOT listing MATCHES "file format pei-([a-z0-9-]+)")
    list(APPEND problems "no PE file format in the listing")
  elseif(NOT CMAKE_MATCH_1 STREQUAL MACHINE)
    list(APPEND problems "is for ${CMAKE_MATCH_1}, expected ${MACHINE}")
  endif()
  if(NOT listing MATCHES "\nMagic[ \t]+([0-9a-fA-F]+)[ \t]+(\\([^)\n]*\\))")
    list(APPEND problems "no optional header magic in the listing")
  elseif(NOT "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}" STREQUAL expected_magic)
    list(APPEND problems
      "optional header is ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}, expected ${expected_magic}")
  endif()
endif()

# The export table. objdump prints the name table once for each view of
# the section, so only the first listing counts.
set(exported "")
set(address_count "")
set(in_names FALSE)
set(names_done FALSE)
foreach(row IN LISTS rows)
  if(row MATCHES "^[ \t]*Export Address Table[ \t]+([0-9a-fA-F]+)$" AND
     address_count STREQUAL "")
    math(EXPR address_count "0x${CMAKE_MATCH_1}")
  elseif(row MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    if(NOT names_done)
      set(in_names TRUE)
    endif()
  elseif(in_names AND row MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
    set(names_done TRUE)
  endif()
endforeach()

if(DEFINED EXPORTS)
  set(expected ${EXPORTS})
  list(SORT expected)
  set(found ${exported})
  list(SORT found)
  if(NOT found STREQUAL expected)
    list(APPEND problems "exports are [${found}], expected [${expected}]")
  endif()
  list(LENGTH exported name_count)
  if(NOT address_count STREQUAL name_count)
    list(APPEND problems
      "${address_count} exported addresses but ${name_count} names")
  endif()
endif()

# The import table.
set(imported "")
foreach(row IN LISTS rows)
  if(row MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOUPPER "${CMAKE_MATCH_1}" name)
    list(APPEND imported "${name}")
  endif()
endforeach()
string(TOUPPER "${IMPORTS}" allowed)
foreach(name IN LISTS imported)
  if(NOT name IN_LIST allowed)
    list(APPEND problems "imports ${name}, which is none of [${IMPORTS}]")
  endif()
endforeach()
string(TOUPPER "${REQUIRED}" required)
foreach(name IN LISTS required)
  if(NOT name IN_LIST imported)
    list(APPEND problems "does not import ${name}")
  endif()
endforeach()

if(HARDENED)
  set(wanted DYNAMIC_BASE NX_COMPAT)
  if(MACHINE STREQUAL "x86-64")
    list(APPEND wanted HIGH_ENTROPY_VA)
  endif()
  if(NOT listing MATCHES "\nDllCharacteristics[ \t]+[0-9a-fA-F]+\n(([ \t]+[A-Z_]+\n)*)")
    list(APPEND problems "no DllCharacteristics in the listing")
  else()
    string(REGEX MATCHALL "[A-Z_]+" characteristics "${CMAKE_MATCH_1}")
    foreach(flag IN LISTS wanted)
      if(NOT flag IN_LIST characteristics)
        list(APPEND problems "not ${flag} (has [${characteristics}])")
      endif()
    endforeach()
  endif()
  # The file header's time, which objdump prints in the local time zone.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${OBJDUMP} -f -p ${FILE}
    OUTPUT_VARIABLE utc_listing)
  if(NOT utc_listing MATCHES "\nTime/Date[ \t]+([^\n]*)\n")
    list(APPEND problems "no time stamp in the listing")
  else()
    set(link_time "${CMAKE_MATCH_1}")
    if(NOT link_time STREQUAL "Thu Jan  1 00:00:00 1970")
      list(APPEND problems "carries the link time ${link_time}")
    endif()
  endif()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${FILE}:\n  ${text}")
endif()
message(STATUS "${FILE}: ${MACHINE}; exports [${exported}]; imports [${imported}]")
