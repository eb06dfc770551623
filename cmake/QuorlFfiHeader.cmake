# quorl_ffi.h: the declarations of quorl.h between its two marks, with the
# export and calling-convention macros resolved for the platform built for
# and no preprocessor lines, so that an FFI reading C declarations (LuaJIT's
# ffi.cdef, Python's cffi) takes the file as it is. Remade when quorl.h
# changes.
set(quorl_header ${CMAKE_CURRENT_SOURCE_DIR}/include/quorl.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorl_header})
file(READ ${quorl_header} quorl_header_text)
string(FIND "${quorl_header_text}" "/* quorl_ffi.h: begin */\n" quorl_ffi_begin)
string(FIND "${quorl_header_text}" "/* quorl_ffi.h: end */" quorl_ffi_end)
if(quorl_ffi_begin EQUAL -1 OR quorl_ffi_end LESS quorl_ffi_begin)
  message(FATAL_ERROR "quorl.h lacks the marks around its FFI declarations")
endif()
string(LENGTH "/* quorl_ffi.h: begin */\n" quorl_ffi_mark)
math(EXPR quorl_ffi_begin "${quorl_ffi_begin} + ${quorl_ffi_mark}")
math(EXPR quorl_ffi_length "${quorl_ffi_end} - ${quorl_ffi_begin}")
string(SUBSTRING "${quorl_header_text}" ${quorl_ffi_begin} ${quorl_ffi_length}
  quorl_ffi_declarations)
# On Windows the wide functions follow, from their own marks.
if(WIN32)
  string(FIND "${quorl_header_text}" "/* quorl_ffi.h: Windows begin */\n"
    quorl_ffi_wide_begin)
  string(FIND "${quorl_header_text}" "/* quorl_ffi.h: Windows end */"
    quorl_ffi_wide_end)
  if(quorl_ffi_wide_begin EQUAL -1 OR quorl_ffi_wide_end LESS quorl_ffi_wide_begin)
    message(FATAL_ERROR "quorl.h lacks the marks around its Windows FFI declarations")
  endif()
  string(LENGTH "/* quorl_ffi.h: Windows begin */\n" quorl_ffi_mark)
  math(EXPR quorl_ffi_wide_begin "${quorl_ffi_wide_begin} + ${quorl_ffi_mark}")
  math(EXPR quorl_ffi_length "${quorl_ffi_wide_end} - ${quorl_ffi_wide_begin}")
  string(SUBSTRING "${quorl_header_text}" ${quorl_ffi_wide_begin}
    ${quorl_ffi_length} quorl_ffi_wide_declarations)
  string(APPEND quorl_ffi_declarations "${quorl_ffi_wide_declarations}")
endif()
if(quorl_ffi_declarations MATCHES "(^|\n)[ \t]*#")
  message(FATAL_ERROR "quorl.h has a preprocessor line among its FFI declarations")
endif()
# 32-bit Windows hosts call the exports as __stdcall; ffi.cdef and cffi know
# the keyword.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(quorl_ffi_call "__stdcall ")
else()
  set(quorl_ffi_call "")
endif()
string(REPLACE "QUORL_API " "" quorl_ffi_declarations "${quorl_ffi_declarations}")
string(REPLACE "QUORL_CALL " "${quorl_ffi_call}" quorl_ffi_declarations
  "${quorl_ffi_declarations}")
if(quorl_ffi_declarations MATCHES "QUORL_(API|CALL)")
  message(FATAL_ERROR "quorl.h spells a macro in its FFI declarations unlike QUORL_API and QUORL_CALL before a name")
endif()
set(QUORL_FFI_HEADER ${CMAKE_CURRENT_BINARY_DIR}/include/quorl_ffi.h)
file(CONFIGURE OUTPUT ${QUORL_FFI_HEADER} CONTENT
"/*
 * Quorl's functions as plain C declarations for a foreign function
 * interface, for the platform this build is for; made from quorl.h, which
 * holds the result messages and the rest of the contract.
 */
${quorl_ffi_declarations}" @ONLY)
