-- A LuaJIT host: declares Quorl's functions from quorl_ffi.h, installed
-- beside quorl.h, and writes a highlight file.
--
--   luajit luajit_host.lua LIBRARY QUORL_FFI_H INPUT OUTPUT [LINE]...
--
-- LIBRARY is a path or a name the loader searches for (libQuorl.so.1,
-- Quorl.dll). No LINE or one LINE calls HILIGHTEDIT; two to five call
-- HILIGHTEDIT2 with the rest left empty. Lua strings are bytes: each LINE
-- is passed as the bytes it came as, so give Shift_JIS. On Windows the
-- host calls HILIGHTEDITW and HILIGHTEDIT2W instead, with every argument
-- in a UTF-16 buffer taken from the wide command line (luajit.exe holds
-- its arguments in the ANSI code page, where a name that code page lacks
-- is already another): a LINE is then text, which the library writes as
-- Shift_JIS. Prints the version and the result message as hex bytes;
-- exits 0 when the file was written whole, 1 on any other message.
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

-- On Windows: the arguments as the system holds them, each a UTF-16
-- buffer (wchar_t[]) that stays alive while the call runs. They are the
-- last #arg entries of the wide command line, after luajit.exe, its
-- options and the script.
local wide
if ffi.os == "Windows" then
  ffi.cdef[[
    wchar_t* GetCommandLineW(void);
    wchar_t** CommandLineToArgvW(const wchar_t* line, int* count);
    void* LocalFree(void* memory);
  ]]
  local shell32 = ffi.load("shell32")
  local count = ffi.new("int[1]")
  local argv = shell32.CommandLineToArgvW(ffi.C.GetCommandLineW(), count)
  assert(argv ~= nil, "no wide command line")
  wide = {}
  for i = 1, #arg do
    local given = argv[count[0] - #arg + i - 1]
    local units = 0
    while given[units] ~= 0 do units = units + 1 end
    local buffer = ffi.new("wchar_t[?]", units + 1)
    ffi.copy(buffer, given, (units + 1) * ffi.sizeof("wchar_t"))
    wide[i] = buffer
  end
  ffi.C.LocalFree(argv)
end

-- ffi.string copies the library's text into a Lua string of its bytes.
print("version: " .. ffi.string(quorl.GETVERSION()))
local result
if wide then
  local empty = ffi.new("wchar_t[1]")
  local l = {}
  for i = 1, 5 do l[i] = wide[4 + i] or empty end
  if #lines <= 1 then
    result = quorl.HILIGHTEDITW(l[1], wide[3], wide[4])
  else
    result = quorl.HILIGHTEDIT2W(wide[3], wide[4], l[1], l[2], l[3], l[4],
                                 l[5])
  end
elseif #lines <= 1 then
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
