// A C# host: calls Quorl through DllImport and writes a highlight file.
//
//   mcs csharp_host.cs && mono csharp_host.exe INPUT OUTPUT [LINE]...
//
// The runtime finds the library by the name "Quorl": Quorl.dll beside the
// program on Windows; elsewhere Mono maps the name to the SONAME,
// libQuorl.so.1 on the loader's path, through csharp_host.exe.config beside
// the program (Mono needs the libmono-i18n-cjk4.0-cil package on Debian
// for code page 932).
// Each LINE is text. On Windows every argument goes to HILIGHTEDITW or
// HILIGHTEDIT2W as the string it is (CharSet.Unicode: UTF-16, no code page
// between), so any file name opens and the library writes the line's
// Shift_JIS form; elsewhere, to HILIGHTEDIT or HILIGHTEDIT2, the paths as
// the file system's UTF-8 and the lines as their Shift_JIS bytes. No LINE
// or one LINE calls the one-line function; two to five call the five-line
// one with the rest left empty. Prints the version and the result message, as hex bytes and
// decoded from Shift_JIS; exits 0 when the file was written whole, 1 on any
// other message.
using System;
using System.Runtime.InteropServices;
using System.Text;

static class Quorl {
  // Every argument is a NUL-terminated byte[]: a string parameter would be
  // marshalled in the runtime's own encoding (UTF-8 on Mono and .NET Core),
  // not as Shift_JIS. The result is an IntPtr to the library's constant
  // text: with a string result the marshaller would free that text.
  // Winapi is __stdcall on 32-bit Windows, which the DLL uses, and the C
  // convention elsewhere; on x64 there is one convention and it is ignored.
  [DllImport("Quorl", ExactSpelling = true,
             CallingConvention = CallingConvention.Winapi)]
  public static extern IntPtr HILIGHTEDIT(byte[] highlightLine,
                                          byte[] inputPath,
                                          byte[] outputPath);

  [DllImport("Quorl", ExactSpelling = true,
             CallingConvention = CallingConvention.Winapi)]
  public static extern IntPtr HILIGHTEDIT2(byte[] inputPath, byte[] outputPath,
                                           byte[] line1, byte[] line2,
                                           byte[] line3, byte[] line4,
                                           byte[] line5);

  [DllImport("Quorl", ExactSpelling = true,
             CallingConvention = CallingConvention.Winapi)]
  public static extern IntPtr GETVERSION();

  // Windows only, the first choice there: each string is passed as UTF-16
  // (CharSet.Unicode), as Windows names files. ExactSpelling keeps the
  // runtime from looking for another name; the result is still an IntPtr
  // to Shift_JIS bytes.
  [DllImport("Quorl", ExactSpelling = true, CharSet = CharSet.Unicode,
             CallingConvention = CallingConvention.Winapi)]
  public static extern IntPtr HILIGHTEDITW(string highlightLine,
                                           string inputPath,
                                           string outputPath);

  [DllImport("Quorl", ExactSpelling = true, CharSet = CharSet.Unicode,
             CallingConvention = CallingConvention.Winapi)]
  public static extern IntPtr HILIGHTEDIT2W(string inputPath,
                                            string outputPath, string line1,
                                            string line2, string line3,
                                            string line4, string line5);
}

static class Host {
  // 正常終了, the message of a file written whole.
  static readonly byte[] Success = {0x90, 0xB3, 0x8F, 0xED,
                                    0x8F, 0x49, 0x97, 0xB9};

  // Code page 932; a character it cannot hold throws rather than becoming
  // '?'. On .NET Core and .NET 5 and later, register the code pages first:
  // Encoding.RegisterProvider(CodePagesEncodingProvider.Instance);
  static readonly Encoding ShiftJis = Encoding.GetEncoding(
      932, EncoderFallback.ExceptionFallback,
      DecoderFallback.ExceptionFallback);

  static readonly bool OnWindows =
      Environment.OSVersion.Platform == PlatformID.Win32NT;

  // The bytes the byte functions get for a path: the file system's UTF-8
  // (on Windows they would read them in the ANSI code page, which is why
  // the wide functions are used there). A character that cannot be encoded
  // throws: a fallback would put a look-alike in its place (e for é, \ for
  // ¥) and name another file.
  static readonly Encoding PathEncoding = new UTF8Encoding(false, true);

  static byte[] Text(Encoding encoding, string text) {
    return encoding.GetBytes(text + "\0");
  }

  // A copy of the library's NUL-terminated text; the text itself stays.
  static byte[] Copy(IntPtr text) {
    int length = 0;
    while (Marshal.ReadByte(text, length) != 0) ++length;
    byte[] bytes = new byte[length];
    Marshal.Copy(text, bytes, 0, length);
    return bytes;
  }

  static bool SameBytes(byte[] a, byte[] b) {
    if (a.Length != b.Length) return false;
    for (int i = 0; i < a.Length; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  static int Main(string[] args) {
    if (args.Length < 2 || args.Length > 7) {
      Console.Error.WriteLine("usage: csharp_host.exe INPUT OUTPUT [LINE]...");
      return 2;
    }
    string[] given = new string[5];
    for (int i = 0; i < 5; ++i) {
      given[i] = i + 2 < args.Length ? args[i + 2] : "";
    }

    Console.WriteLine("version: " +
                      Encoding.ASCII.GetString(Copy(Quorl.GETVERSION())));
    IntPtr result;
    if (OnWindows) {
      result = args.Length <= 3
                   ? Quorl.HILIGHTEDITW(given[0], args[0], args[1])
                   : Quorl.HILIGHTEDIT2W(args[0], args[1], given[0], given[1],
                                         given[2], given[3], given[4]);
    } else {
      byte[] input = Text(PathEncoding, args[0]);
      byte[] output = Text(PathEncoding, args[1]);
      byte[][] lines = new byte[5][];
      for (int i = 0; i < 5; ++i) lines[i] = Text(ShiftJis, given[i]);
      result = args.Length <= 3
                   ? Quorl.HILIGHTEDIT(lines[0], input, output)
                   : Quorl.HILIGHTEDIT2(input, output, lines[0], lines[1],
                                        lines[2], lines[3], lines[4]);
    }
    byte[] message = Copy(result);
    Console.WriteLine("message: " + BitConverter.ToString(message)
                                        .Replace("-", " "));
    Console.WriteLine("text: " + ShiftJis.GetString(message));
    return SameBytes(message, Success) ? 0 : 1;
  }
}
