#!/usr/bin/env perl
# A Perl host: calls Quorl through FFI::Platypus and writes a highlight file.
#
#   perl perl_host.pl LIBRARY INPUT OUTPUT [LINE]...
#
# LIBRARY is a path or a name the loader searches for (libQuorl.so.1,
# Quorl.dll). Each LINE is text in the locale's character set: it is
# passed as its Shift_JIS bytes. No LINE or one LINE calls HILIGHTEDIT; two
# to five call HILIGHTEDIT2 with the rest left empty. Prints the version and
# the result message, as hex bytes and decoded from Shift_JIS; exits 0 when
# the file was written whole, 1 on any other message.
use strict;
use warnings;
use Config;
use Encode qw(decode encode FB_CROAK);
use FFI::Platypus 1.00;
use I18N::Langinfo qw(langinfo CODESET);

# 正常終了, the message of a file written whole.
my $success = "\x90\xB3\x8F\xED\x8F\x49\x97\xB9";

if (@ARGV < 3 || @ARGV > 8) {
  print STDERR "usage: perl_host.pl LIBRARY INPUT OUTPUT [LINE]...\n";
  exit 2;
}
my ($library, $input, $output, @texts) = @ARGV;

my $ffi = FFI::Platypus->new(api => 1, lib => [$library]);
# 32-bit Quorl.dll uses __stdcall.
$ffi->abi('stdcall') if $^O eq 'MSWin32' && $Config{ptrsize} == 4;
# 'string' hands over a Perl string's stored bytes as they are: a character
# string would go as Perl's internal UTF-8, so every argument is a byte
# string (encoded first). The result comes back as a copy of the bytes.
$ffi->attach(HILIGHTEDIT => ['string', 'string', 'string'] => 'string');
$ffi->attach(HILIGHTEDIT2 => [('string') x 7] => 'string');
$ffi->attach(GETVERSION => [] => 'string');

# The command line holds bytes in the locale's character set: decoded to
# characters, then encoded as code page 932 (Shift_JIS as Windows has it).
# A character Shift_JIS cannot hold dies here instead of becoming '?'.
my $codeset = langinfo(CODESET);
my @lines = map { encode('cp932', decode($codeset, $_, FB_CROAK), FB_CROAK) }
  @texts;
# Paths go to the system as the bytes they came as.

print 'version: ', GETVERSION(), "\n";
my $message;
if (@lines <= 1) {
  $message = HILIGHTEDIT(@lines ? $lines[0] : '', $input, $output);
} else {
  push @lines, '' while @lines < 5;
  $message = HILIGHTEDIT2($input, $output, @lines);
}
print 'message: ', join(' ', map { sprintf '%02X', ord } split //, $message),
  "\n";
print 'text: ', encode($codeset, decode('cp932', $message)), "\n";
exit($message eq $success ? 0 : 1);
