{ A Pascal host (Delphi, or Free Pascal in Delphi mode) that imports
  Quorl.dll's wide functions by name when the program loads, and gives them
  its arguments as the system holds them, in UTF-16.

    pascal_linked_host INPUT OUTPUT [LINE]...

  No LINE or one LINE calls HILIGHTEDITW; two to five call HILIGHTEDIT2W
  with the rest left empty. A LINE is text: the library writes its
  Shift_JIS form, and refuses a line that has none. Prints the version and
  the result message as hex bytes (it is Shift_JIS); exits 0 when the file
  was written whole, 1 on any other message.

  What a Pascal declaration must say:
  - PWideChar for the wide functions' arguments (PChar is the same since
    Delphi 2009, but not in Free Pascal's Delphi mode), and PAnsiChar for
    the byte functions and for every result, which is Shift_JIS bytes.
  - stdcall: the 32-bit DLL uses it, and Pascal's own default (register,
    arguments in registers) gives wrong results and then an access
    violation. The 64-bit DLL has the one x64 convention, which stdcall
    then names.
  - The result is the library's constant text: read it, never free it.
  The arguments come from the wide command line (CommandLineToArgvW), not
  from ParamStr, which in Free Pascal holds them in the ANSI code page:
  a name that code page lacks would reach the library as another. }
program pascal_linked_host;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$APPTYPE CONSOLE}

const
  QuorlDll = 'Quorl.dll';
  { 正常終了, as the library's Shift_JIS bytes }
  Success: AnsiString = #$90#$B3#$8F#$ED#$8F#$49#$97#$B9;

type
  TArguments = array[0..255] of PWideChar;
  PArguments = ^TArguments;

function HILIGHTEDITW(Line, InPath, OutPath: PWideChar): PAnsiChar;
  stdcall; external QuorlDll;
function HILIGHTEDIT2W(InPath, OutPath, Line1, Line2, Line3, Line4,
  Line5: PWideChar): PAnsiChar; stdcall; external QuorlDll;
function GETVERSION: PAnsiChar; stdcall; external QuorlDll;

function GetCommandLineW: PWideChar; stdcall; external 'kernel32.dll';
function CommandLineToArgvW(CommandLine: PWideChar;
  out Count: Integer): PArguments; stdcall; external 'shell32.dll';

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
  Arguments: PArguments;
  Count: Integer;
  Lines: array[1..5] of UnicodeString;
  InPath, OutPath: UnicodeString;
  LineCount, I: Integer;
  Message: PAnsiChar;
begin
  { Arguments^[0] is the program itself. }
  Arguments := CommandLineToArgvW(GetCommandLineW, Count);
  if (Arguments = nil) or (Count < 3) or (Count > 8) then
  begin
    WriteLn(ErrOutput, 'usage: pascal_linked_host INPUT OUTPUT [LINE]...');
    Halt(2);
  end;
  InPath := Arguments^[1];
  OutPath := Arguments^[2];
  LineCount := Count - 3;
  for I := 1 to 5 do
    if I <= LineCount then Lines[I] := Arguments^[2 + I] else Lines[I] := '';

  WriteLn('version: ', AnsiString(GETVERSION));
  if LineCount <= 1 then
    Message := HILIGHTEDITW(PWideChar(Lines[1]), PWideChar(InPath),
      PWideChar(OutPath))
  else
    Message := HILIGHTEDIT2W(PWideChar(InPath), PWideChar(OutPath),
      PWideChar(Lines[1]), PWideChar(Lines[2]), PWideChar(Lines[3]),
      PWideChar(Lines[4]), PWideChar(Lines[5]));
  PrintHex('message', Message);
  if AnsiString(Message) = Success then Halt(0) else Halt(1);
end.
