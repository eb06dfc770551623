-- A LuaJIT host: declares Quorl's functions from quorl_ffi.h, installed
-- beside quorl.h, and writes a highlight file.
--
--   luajit luajit_host.lua LIBRARY QUORL_FFI_H INPUT OUTPUT [LINE]...
--
-- LIBRARY is a path or a name the loader searches for (libQuorl.so.1,
-- Quorl.dll). Lua strings are bytes: each LINE is passed as the bytes it
-- came as, so give Shift_JIS. No LINE or one LINE calls HILIGHTEDIT; two to
-- five call HILIGHTEDIT2 with the rest left empty. Prints the version and
-- the result message as hex bytes; exits 0 when the file was written whole,
-- 1 on any other message.
local ffi = require("ffi")

-- 正常終了, the message of a file written whole.
local SUCCESS = "\x90\xB3\x8F\xED\x8F\x49\x97\xB9"

if #arg < 4 or #arg > 9 then
  io.stderr:write("usage: luajit_host.lua LIBRARY QUORL_FFI_H INPUT OUTPUT [LINE]...\n")
  os.exit(2)
end

-- The file holds plain declarations, with __stdcall on 32-bit Windows.
local declarations = assert(io.open(arg[2], "rb"))
ffi.cdef(declarations:read("*a"))
declarations:close()
local quorl = ffi.load(arg[1])

local input, output = arg[3], arg[4]
local lines = {}
for i = 5, #arg do lines[#lines + 1] = arg[i] end

-- ffi.string copies the library's text into a Lua string of its bytes.
print("version: " .. ffi.string(quorl.GETVERSION()))
local result
if #lines <= 1 then
  result = quorl.HILIGHTEDIT(lines[1] or "", input, output)
else
  for i = #lines + 1, 5 do lines[i] = "" end
  result = quorl.HILIGHTEDIT2(input, output, lines[1], lines[2], lines[3],
                              lines[4], lines[5])
end
local message = ffi.string(result)
print("message: " .. message:gsub(".", function(byte)
  return string.format("%02X ", byte:byte())
end):sub(1, -2))
os.exit(message == SUCCESS and 0 or 1)
