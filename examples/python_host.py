#!/usr/bin/env python3
"""A Python host: loads Quorl with ctypes and writes a highlight file.

    python3 python_host.py LIBRARY INPUT OUTPUT [LINE]...

LIBRARY is a path or a name the loader searches for (libQuorl.so.1,
Quorl.dll). Each LINE is text: it is passed as its Shift_JIS bytes (code
page 932, as Windows has it). No LINE or one LINE calls HILIGHTEDIT; two to five call
HILIGHTEDIT2 with the rest left empty. Prints the version and the result
message, as hex bytes and decoded from Shift_JIS; exits 0 when the file was
written whole, 1 on any other message.
"""
import ctypes
import os
import sys

# 正常終了, the message of a file written whole.
SUCCESS = b"\x90\xB3\x8F\xED\x8F\x49\x97\xB9"


def load(library):
    """Loads the library with the calling convention of its exports."""
    if os.name == "nt":
        # __stdcall, which 32-bit Quorl.dll uses; 64-bit Windows has one
        # convention, so WinDLL serves the 64-bit DLL as well. A Python
        # loads only the DLL of its own bitness.
        quorl = ctypes.WinDLL(library)
    else:
        quorl = ctypes.CDLL(library)
    # c_char_p results: the default int result would cut a 64-bit pointer.
    text = ctypes.c_char_p
    quorl.HILIGHTEDIT.argtypes = [text] * 3
    quorl.HILIGHTEDIT.restype = text
    quorl.HILIGHTEDIT2.argtypes = [text] * 7
    quorl.HILIGHTEDIT2.restype = text
    quorl.GETVERSION.argtypes = []
    quorl.GETVERSION.restype = text
    return quorl


def shift_jis(text):
    """The bytes of a highlight line: Quorl writes them as they come.

    A character that Shift_JIS cannot hold raises UnicodeEncodeError.
    """
    return text.encode("cp932")


def to_bytes(argument):
    """The bytes the library gets for a path given on the command line.

    On Windows the library reads a path in the ANSI code page ("mbcs");
    with strict errors a character that code page lacks raises
    UnicodeEncodeError instead of becoming a look-alike that names another
    file. Elsewhere the argument's own bytes are given back.
    """
    if os.name == "nt":
        return argument.encode("mbcs", "strict")
    return os.fsencode(argument)


def main(argv):
    if not 4 <= len(argv) <= 9:
        print("usage: python_host.py LIBRARY INPUT OUTPUT [LINE]...",
              file=sys.stderr)
        return 2
    quorl = load(argv[1])
    input_path, output_path = to_bytes(argv[2]), to_bytes(argv[3])
    lines = [shift_jis(line) for line in argv[4:]]

    print("version:", quorl.GETVERSION().decode("ascii"))
    if len(lines) <= 1:
        message = quorl.HILIGHTEDIT(lines[0] if lines else b"", input_path,
                                    output_path)
    else:
        lines += [b""] * (5 - len(lines))
        message = quorl.HILIGHTEDIT2(input_path, output_path, *lines)
    # c_char_p hands back a copy of the library's text as bytes.
    print("message:", " ".join(f"{byte:02X}" for byte in message))
    sys.stdout.reconfigure(errors="backslashreplace")
    print("text:", message.decode("cp932"))
    return 0 if message == SUCCESS else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
