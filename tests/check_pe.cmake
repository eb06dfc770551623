# Checks a Windows program or DLL as the loader sees it, from the headers
# `objdump -p` prints:
#   FILE      the PE file;
#   EXPORTS   when given, its export table's names, exactly (and every
#             exported address has a name: nothing is exported by ordinal
#             alone);
#   IMPORTS   the DLLs it may import from, any others failing;
#   REQUIRED  the DLLs it must import from.
# DLL names are compared without case, as Windows finds them.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${FILE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
string(REGEX MATCHALL "[^\n]+" rows "${listing}")

set(problems "")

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

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${FILE}:\n  ${text}")
endif()
message(STATUS "${FILE}: exports [${exported}]; imports [${imported}]")
