/* Compiled only: a declaration of quorl_ffi.h that differs from quorl.h's
 * (a parameter, the result, the calling convention) is a conflicting
 * redeclaration, which fails the build. */
#include "quorl.h"
#include "quorl_ffi.h"
