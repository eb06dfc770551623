{ A Pascal host (Delphi, or Free Pascal in Delphi mode) that imports
  Quorl.dll's functions by name when the program loads.

    pascal_linked_host INPUT OUTPUT [LINE]...

  No LINE or one LINE calls HILIGHTEDIT; two to five call HILIGHTEDIT2 with
  the rest left empty. Prints the version and the result message as hex
  bytes (it is Shift_JIS); exits 0 when the file was written whole, 1 on any
  other message.

  What a Pascal declaration must say:
  - PAnsiChar, not PChar: since Delphi 2009 PChar points to UTF-16
    characters, and the library takes and returns bytes.
  - stdcall: the 32-bit DLL uses it, and Pascal's own default (register,
    arguments in registers) gives wrong results and then an access
    violation. The 64-bit DLL has the one x64 convention, which stdcall
    then names.
  - The result is the library's constant text: read it, never free it. }
program pascal_linked_host;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$APPTYPE CONSOLE}

const
  QuorlDll = 'Quorl.dll';
  { 正常終了, as the library's Shift_JIS bytes }
  Success: AnsiString = #$90#$B3#$8F#$ED#$8F#$49#$97#$B9;

function HILIGHTEDIT(Line, InPath, OutPath: PAnsiChar): PAnsiChar;
  stdcall; external QuorlDll;
function HILIGHTEDIT2(InPath, OutPath, Line1, Line2, Line3, Line4,
  Line5: PAnsiChar): PAnsiChar; stdcall; external QuorlDll;
function GETVERSION: PAnsiChar; stdcall; external QuorlDll;

const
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
  Lines: array[1..5] of AnsiString;
  LineCount, I: Integer;
  Message: PAnsiChar;
begin
  if (ParamCount < 2) or (ParamCount > 7) then
  begin
    WriteLn(ErrOutput, 'usage: pascal_linked_host INPUT OUTPUT [LINE]...');
    Halt(2);
  end;
  LineCount := ParamCount - 2;
  for I := 1 to 5 do
    if I <= LineCount then Lines[I] := ParamStr(2 + I) else Lines[I] := '';

  WriteLn('version: ', AnsiString(GETVERSION));
  if LineCount <= 1 then
    Message := HILIGHTEDIT(PAnsiChar(Lines[1]), PAnsiChar(ParamStr(1)),
      PAnsiChar(ParamStr(2)))
  else
    Message := HILIGHTEDIT2(PAnsiChar(ParamStr(1)), PAnsiChar(ParamStr(2)),
      PAnsiChar(Lines[1]), PAnsiChar(Lines[2]), PAnsiChar(Lines[3]),
      PAnsiChar(Lines[4]), PAnsiChar(Lines[5]));
  PrintHex('message', Message);
  if AnsiString(Message) = Success then Halt(0) else Halt(1);
end.
