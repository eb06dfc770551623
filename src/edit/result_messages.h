// The eight outcomes of an edit, as the Shift_JIS texts the host receives.
// Their bytes are defined once, in the public header (QUORL_MSG_*), which
// hosts compare results with; each is one constant here, so the same
// outcome is always the same pointer.
#pragma once

#include "quorl.h"

namespace quorl {

using ResultMessage = const char*;

namespace messages {

inline constexpr char kSuccess[] = QUORL_MSG_SUCCESS;
inline constexpr char kInputOpenFailed[] = QUORL_MSG_INPUT_OPEN_FAILED;
// The only one without a closing bracket (see quorl.h).
inline constexpr char kOutputOpenFailed[] = QUORL_MSG_OUTPUT_OPEN_FAILED;
inline constexpr char kHeaderWriteFailed[] = QUORL_MSG_HEADER_WRITE_FAILED;
inline constexpr char kReadFailed[] = QUORL_MSG_READ_FAILED;
inline constexpr char kCopyWriteFailed[] = QUORL_MSG_COPY_WRITE_FAILED;
inline constexpr char kOutputCloseFailed[] = QUORL_MSG_OUTPUT_CLOSE_FAILED;
inline constexpr char kInputCloseFailed[] = QUORL_MSG_INPUT_CLOSE_FAILED;

}  // namespace messages
}  // namespace quorl
