Attribute VB_Name = "QuorlHost"
' A VBA (Office) and VB6 host: writes a highlight file through Quorl.dll.
' Not run by the tests: it needs Office or VB6 on Windows.
'
' Quorl.dll must have the bitness of the host: 32-bit Office and VB6 take
' the 32-bit DLL, 64-bit Office the 64-bit one. Put it in a folder the
' loader searches (beside the document's host program, or on PATH), or give
' its full path after Lib.
Option Explicit

' Highlight lines go as Shift_JIS bytes (ByRef to the first byte of a Byte
' array); paths as ByVal String, which VBA passes in the ANSI code page, as
' Windows' ANSI functions take them. The result is a pointer to the
' library's constant text: LongPtr on 64-bit hosts, where As Long would cut
' it, and never freed.
#If VBA7 Then
Private Declare PtrSafe Function HILIGHTEDIT Lib "Quorl.dll" ( _
    ByRef highlightLine As Byte, ByVal inputPath As String, _
    ByVal outputPath As String) As LongPtr
Private Declare PtrSafe Function HILIGHTEDIT2 Lib "Quorl.dll" ( _
    ByVal inputPath As String, ByVal outputPath As String, _
    ByRef line1 As Byte, ByRef line2 As Byte, ByRef line3 As Byte, _
    ByRef line4 As Byte, ByRef line5 As Byte) As LongPtr
Private Declare PtrSafe Function GETVERSION Lib "Quorl.dll" () As LongPtr
Private Declare PtrSafe Function lstrlenA Lib "kernel32" ( _
    ByVal text As LongPtr) As Long
Private Declare PtrSafe Function lstrcpyA Lib "kernel32" ( _
    ByRef destination As Byte, ByVal source As LongPtr) As LongPtr
#Else
Private Declare Function HILIGHTEDIT Lib "Quorl.dll" ( _
    ByRef highlightLine As Byte, ByVal inputPath As String, _
    ByVal outputPath As String) As Long
Private Declare Function HILIGHTEDIT2 Lib "Quorl.dll" ( _
    ByVal inputPath As String, ByVal outputPath As String, _
    ByRef line1 As Byte, ByRef line2 As Byte, ByRef line3 As Byte, _
    ByRef line4 As Byte, ByRef line5 As Byte) As Long
Private Declare Function GETVERSION Lib "Quorl.dll" () As Long
Private Declare Function lstrlenA Lib "kernel32" ( _
    ByVal text As Long) As Long
Private Declare Function lstrcpyA Lib "kernel32" ( _
    ByRef destination As Byte, ByVal source As Long) As Long
#End If

Private Const kJapanese As Long = &H411  ' StrConv's locale for Shift_JIS

' The message of a file written whole (U+6B63 U+5E38 U+7D42 U+4E86).
Private Function SuccessBytes() As Byte()
    SuccessBytes = StrConv(ChrW(&H6B63) & ChrW(&H5E38) & ChrW(&H7D42) & _
        ChrW(&H4E86), vbFromUnicode, kJapanese)
End Function

' The Shift_JIS bytes of a text, ended by NUL, whatever the system's code
' page.
Private Function ShiftJis(ByVal text As String) As Byte()
    ShiftJis = StrConv(text & vbNullChar, vbFromUnicode, kJapanese)
End Function

' A copy of the library's text as bytes (without the NUL).
#If VBA7 Then
Private Function CopyText(ByVal text As LongPtr) As Byte()
#Else
Private Function CopyText(ByVal text As Long) As Byte()
#End If
    Dim length As Long
    length = lstrlenA(text)
    Dim bytes() As Byte
    ReDim bytes(0 To length) ' room for the NUL
    lstrcpyA bytes(0), text
    ReDim Preserve bytes(0 To length - 1)
    CopyText = bytes
End Function

' Writes outputPath from inputPath with one highlight line; returns the
' result message as text.
Public Function WriteHighlightFile(ByVal highlightLine As String, _
        ByVal inputPath As String, ByVal outputPath As String) As String
    Dim line() As Byte
    line = ShiftJis(highlightLine)
    Dim message() As Byte
    message = CopyText(HILIGHTEDIT(line(0), inputPath, outputPath))
    WriteHighlightFile = StrConv(message, vbUnicode, kJapanese)
End Function

' The same with five highlight lines; note that the paths come first.
Public Function WriteHighlightFile5(ByVal inputPath As String, _
        ByVal outputPath As String, ByVal line1 As String, _
        ByVal line2 As String, ByVal line3 As String, _
        ByVal line4 As String, ByVal line5 As String) As String
    Dim b1() As Byte, b2() As Byte, b3() As Byte, b4() As Byte, b5() As Byte
    b1 = ShiftJis(line1): b2 = ShiftJis(line2): b3 = ShiftJis(line3)
    b4 = ShiftJis(line4): b5 = ShiftJis(line5)
    Dim message() As Byte
    message = CopyText(HILIGHTEDIT2(inputPath, outputPath, _
        b1(0), b2(0), b3(0), b4(0), b5(0)))
    WriteHighlightFile5 = StrConv(message, vbUnicode, kJapanese)
End Function

Public Sub Example()
    Dim message As String
    message = WriteHighlightFile(ChrW(&H5F37) & ChrW(&H8ABF), _
        "C:\work\in.txt", "C:\work\out.txt")
    If message = StrConv(SuccessBytes(), vbUnicode, kJapanese) Then
        Debug.Print "written; Quorl "; _
            StrConv(CopyText(GETVERSION()), vbUnicode)
    Else
        Debug.Print "not written: "; message
    End If
End Sub
