# Checks that a Windows program or DLL runs on the oldest Windows that the
# platforms table promises for it: neither its subsystem version (above
# the running system's, the loader refuses the file) nor any function it
# imports (a missing one, and the loader refuses it too) needs a newer one.
#   OBJDUMP    objdump for the file's architecture;
#   FILE       the PE file;
#   ARCH       its row's architecture in the table (x86 or x86-64);
#   PLATFORMS  the platforms table (docs/platforms.md), whose row
#              "| Windows | ARCH | `NAME` | ... (NT MAJOR.MINOR) ..." names
#              the minimum of the file NAME;
#   IMPORTS    the imports' table (windows_imports.txt): each system
#              function with the first Windows version that has it.
# An import that IMPORTS does not list fails too: its minimum is unknown.
cmake_minimum_required(VERSION 3.25)
get_filename_component(name ${FILE} NAME)

# The minimum the table promises.
file(STRINGS ${PLATFORMS} rows REGEX "^\\| Windows \\| ${ARCH} \\| `${name}` \\|")
list(LENGTH rows row_count)
if(NOT row_count EQUAL 1)
  message(FATAL_ERROR "${PLATFORMS}: expected one row for ${name} on ${ARCH}, "
    "found ${row_count}")
endif()
if(NOT rows MATCHES "\\(NT ([0-9]+)\\.([0-9]+)\\)")
  message(FATAL_ERROR "${PLATFORMS}: the row of ${name} on ${ARCH} names no "
    "\"(NT MAJOR.MINOR)\": ${rows}")
endif()
math(EXPR promised "${CMAKE_MATCH_1} * 100 + ${CMAKE_MATCH_2}")
set(promised_text "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")

execute_process(COMMAND ${OBJDUMP} -p ${FILE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
set(problems "")

# The subsystem version: the oldest Windows the loader starts it on.
if(NOT listing MATCHES "\nMajorSubsystemVersion[ \t]+([0-9]+)\nMinorSubsystemVersion[ \t]+([0-9]+)\n")
  message(FATAL_ERROR "${FILE}: no subsystem version in the listing")
endif()
set(subsystem_text "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
math(EXPR subsystem "${CMAKE_MATCH_1} * 100 + ${CMAKE_MATCH_2}")
if(subsystem GREATER promised)
  list(APPEND problems
    "its subsystem version ${subsystem_text} needs more than NT ${promised_text}")
endif()

# The imports' table, DLL names without case, as Windows finds them.
file(STRINGS ${IMPORTS} known REGEX "^[^#]")
foreach(line IN LISTS known)
  if(NOT line MATCHES "^([^ ]+) ([^ ]+) ([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "${IMPORTS}: cannot read '${line}'")
  endif()
  string(TOUPPER "${CMAKE_MATCH_1}" dll)
  math(EXPR version "${CMAKE_MATCH_3} * 100 + ${CMAKE_MATCH_4}")
  set("needs_${dll}_${CMAKE_MATCH_2}" ${version})
endforeach()

# The file's imports: after each "DLL Name:", its functions by hint and
# name, until a blank line. Quorl.dll itself (the command's import) is ours.
string(REGEX MATCHALL "[^\n]*\n" lines "${listing}")
set(dll "")
set(count 0)
set(newest 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*DLL Name: ([^\n]+)\n")
    string(TOUPPER "${CMAKE_MATCH_1}" dll)
  elseif(dll AND line MATCHES "^[ \t]+[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([^ \t\n]+)")
    set(function "${CMAKE_MATCH_1}")
    if(dll STREQUAL "QUORL.DLL")
      continue()
    endif()
    math(EXPR count "${count} + 1")
    if(NOT DEFINED "needs_${dll}_${function}")
      list(APPEND problems "imports ${dll} ${function}, which \
${IMPORTS} does not list: look up its minimum Windows and add it")
    else()
      set(version "${needs_${dll}_${function}}")
      if(version GREATER newest)
        set(newest ${version})
      endif()
      if(version GREATER promised)
        math(EXPR major "${version} / 100")
        math(EXPR minor "${version} % 100")
        list(APPEND problems "imports ${dll} ${function}, which needs \
NT ${major}.${minor}, more than NT ${promised_text}")
      endif()
    endif()
  elseif(line MATCHES "^[ \t]*\n$")
    set(dll "")
  endif()
endforeach()
if(count EQUAL 0)
  list(APPEND problems "no imported function found in the listing")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${FILE} needs more than the platforms table says "
    "(${name} on ${ARCH}: NT ${promised_text}):\n  ${text}")
endif()
math(EXPR newest_major "${newest} / 100")
math(EXPR newest_minor "${newest} % 100")
message(STATUS "${name} (${ARCH}): subsystem ${subsystem_text}, ${count} "
  "system imports, the newest from NT ${newest_major}.${newest_minor}; the "
  "table promises NT ${promised_text}")
