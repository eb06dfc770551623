#!/usr/bin/env bash
# check_instructions.sh OBJDUMP FILE: disassembles the built library (or
# DLL) and fails on an instruction outside its path:
#   - outside the AVX2 path's functions (quorl::chunks::avx2, reached only
#     once CPUID and XGETBV have shown what they need), nothing above SSE2:
#     no VEX or EVEX instruction (AVX, AVX2, BMI, AVX-512) and none of SSE3,
#     SSSE3, SSE4, POPCNT, LZCNT and the like, so that the library runs on
#     any x86 processor with SSE2;
#   - inside them, no aligned vector move to or from the stack, which
#     MinGW's compiler may keep only 16-byte aligned, and nothing of
#     AVX-512;
#   - the AVX2 path is there, with vector instructions in it.
# TZCNT is let through: compilers write `rep bsf` for a count of trailing
# zeros where the input cannot be zero, which runs as BSF, with the same
# result, on a processor without BMI1. LZCNT has no such reading: as BSR
# it counts otherwise.
set -euo pipefail
objdump=$1
file=$2

"$objdump" -d --no-show-raw-insn "$file" | awk -v file="$file" '
BEGIN {
  n = split("addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup " \
    "movshdup movsldup fisttp monitor mwait " \
    "pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd " \
    "phsubsw pmaddubsw pmulhrsw pshufb psignb psignw psignd " \
    "blendpd blendps blendvpd blendvps dppd dpps extractps insertps " \
    "movntdqa mpsadbw packusdw pblendvb pblendw pcmpeqq pextrb pextrd " \
    "pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd pmaxud pmaxuw " \
    "pminsb pminsd pminud pminuw pmovsxbw pmovsxbd pmovsxbq pmovsxwd " \
    "pmovsxwq pmovsxdq pmovzxbw pmovzxbd pmovzxbq pmovzxwd pmovzxwq " \
    "pmovzxdq pmuldq pmulld ptest roundpd roundps roundsd roundss " \
    "pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq crc32 " \
    "popcnt lzcnt movbe adcx adox andn bextr blsi blsmsk blsr bzhi mulx " \
    "pdep pext rorx sarx shlx shrx aesenc aesenclast aesdec aesdeclast " \
    "aesimc aeskeygenassist pclmulqdq sha1rnds4 sha1nexte sha1msg1 " \
    "sha1msg2 sha256rnds2 sha256msg1 sha256msg2 rdrand rdseed", above)
  for (i = 1; i <= n; i++) beyond_sse2[above[i]] = 1
  split("rep repz repe repnz repne lock data16 data32 addr16 addr32 " \
    "notrack bnd cs ds es fs gs ss", list)
  for (i in list) prefix[list[i]] = 1
  bad = 0
}
/^[0-9a-f]+ <.*>:$/ {
  function_name = substr($2, 2, length($2) - 3)
  in_avx2 = function_name ~ /ZN5quorl6chunks4avx2/
  if (in_avx2) avx2_functions++
  next
}
/^ *[0-9a-f]+:\t/ {
  text = $0
  sub(/^ *[0-9a-f]+:\t/, "", text)
  words = split(text, word, /[ \t]+/)
  first = 1
  while (first < words && (word[first] in prefix || word[first] ~ /^rex/)) first++
  mnemonic = word[first]
  if (in_avx2) {
    if (mnemonic ~ /^v/) avx2_vector++
    if (mnemonic ~ /^vmov(dqa|dqa32|dqa64|aps|apd|ntdq|ntps|ntpd)$/ &&
        text ~ /%[re](sp|bp)/) {
      print file ": aligned vector move on the stack in " function_name \
        ": " text
      bad++
    }
    if (text ~ /%zmm|%[xy]mm(1[6-9]|2[0-9]|3[01])|\{%k/) {
      print file ": AVX-512 in " function_name ": " text
      bad++
    }
  } else if ((mnemonic ~ /^v/ && mnemonic !~ /^ver[rw]$/) ||
             mnemonic in beyond_sse2) {
    print file ": above SSE2 outside the AVX2 path, in " function_name \
      ": " text
    bad++
  }
}
END {
  if (avx2_functions == 0 || avx2_vector == 0) {
    print file ": no AVX2 path found (" avx2_functions + 0 " functions, " \
      avx2_vector + 0 " vector instructions)"
    bad++
  }
  if (bad > 0) exit 1
  print file ": " avx2_functions " AVX2 functions, nothing above SSE2 " \
    "outside them"
}'
