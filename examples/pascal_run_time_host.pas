{ A Pascal host (Delphi, or Free Pascal in Delphi mode) that loads
  Quorl.dll at run time with LoadLibrary and finds the three exports by
  their plain names with GetProcAddress.

    pascal_run_time_host LIBRARY INPUT OUTPUT [LINE]...

  LIBRARY is a path or a name the loader searches for (Quorl.dll). No LINE
  or one LINE calls HILIGHTEDIT; two to five call HILIGHTEDIT2 with the rest
  left empty. Prints the version and the result message as hex bytes (it is
  Shift_JIS); exits 0 when the file was written whole, 1 on any other
  message, 2 when the library cannot be used.

  The function types say PAnsiChar (PChar is UTF-16 since Delphi 2009) and
  stdcall (required by the 32-bit DLL); the result is the library's
  constant text, never freed, and read before the library is unloaded. }
program pascal_run_time_host;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$APPTYPE CONSOLE}

uses
  Windows;

type
  TEdit = function(Line, InPath, OutPath: PAnsiChar): PAnsiChar; stdcall;
  TEdit2 = function(InPath, OutPath, Line1, Line2, Line3, Line4,
    Line5: PAnsiChar): PAnsiChar; stdcall;
  TVersion = function: PAnsiChar; stdcall;

const
  { 正常終了, as the library's Shift_JIS bytes }
  Success: AnsiString = #$90#$B3#$8F#$ED#$8F#$49#$97#$B9;
  HexDigits: array[0..15] of AnsiChar = '0123456789ABCDEF';

procedure PrintHex(const Lab: AnsiString; Text: PAnsiChar);
var
  Shown: AnsiString;
begin
  Shown := Lab + ':';
  while Text^ <> #0 do
  begin
    Shown := Shown + ' ' + HexDigits[Ord(Text^) shr 4] +
      HexDigits[Ord(Text^) and 15];
    Inc(Text);
  end;
  WriteLn(Shown);
end;

var
  Library_: HMODULE;
  Edit: TEdit;
  Edit2: TEdit2;
  Version: TVersion;
  Lines: array[1..5] of AnsiString;
  LineCount, I, Status: Integer;
  Message: PAnsiChar;
begin
  if (ParamCount < 3) or (ParamCount > 8) then
  begin
    WriteLn(ErrOutput,
      'usage: pascal_run_time_host LIBRARY INPUT OUTPUT [LINE]...');
    Halt(2);
  end;
  LineCount := ParamCount - 3;
  for I := 1 to 5 do
    if I <= LineCount then Lines[I] := ParamStr(3 + I) else Lines[I] := '';

  Library_ := LoadLibraryA(PAnsiChar(ParamStr(1)));
  if Library_ = 0 then
  begin
    WriteLn(ErrOutput, 'pascal_run_time_host: cannot load ', ParamStr(1),
      ': error ', GetLastError);
    Halt(2);
  end;
  Edit := TEdit(GetProcAddress(Library_, 'HILIGHTEDIT'));
  Edit2 := TEdit2(GetProcAddress(Library_, 'HILIGHTEDIT2'));
  Version := TVersion(GetProcAddress(Library_, 'GETVERSION'));
  if (@Edit = nil) or (@Edit2 = nil) or (@Version = nil) then
  begin
    WriteLn(ErrOutput, 'pascal_run_time_host: missing an export in ',
      ParamStr(1));
    FreeLibrary(Library_);
    Halt(2);
  end;

  WriteLn('version: ', AnsiString(Version()));
  if LineCount <= 1 then
    Message := Edit(PAnsiChar(Lines[1]), PAnsiChar(ParamStr(2)),
      PAnsiChar(ParamStr(3)))
  else
    Message := Edit2(PAnsiChar(ParamStr(2)), PAnsiChar(ParamStr(3)),
      PAnsiChar(Lines[1]), PAnsiChar(Lines[2]), PAnsiChar(Lines[3]),
      PAnsiChar(Lines[4]), PAnsiChar(Lines[5]));
  PrintHex('message', Message);
  if AnsiString(Message) = Success then Status := 0 else Status := 1;
  FreeLibrary(Library_);
  Halt(Status);
end.
