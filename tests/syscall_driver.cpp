// syscall_driver INPUT OUTPUT: makes each form of the edit once with the
// output missing and once with it holding earlier content, each call
// between two marker calls that strace shows with their names, so that a
// trace can be cut into calls. Exits 0 when every call succeeded.
#include <unistd.h>

#include <cstring>
#include <string>

#include "edit/result_messages.h"
#include "quorl.h"

namespace {

void Mark(const std::string& name) {
  // Fails harmlessly; the trace shows the name.
  ::access(("/quorl-mark/" + name).c_str(), F_OK);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const char* input = argv[1];
  const char* output = argv[2];
  int failures = 0;
  for (const char* form : {"one", "five"}) {
    for (const char* state : {"new", "existing"}) {
      if (std::strcmp(state, "new") == 0) ::unlink(output);
      const std::string name = std::string(form) + "-" + state;
      Mark("begin-" + name);
      const char* message =
          form[0] == 'o' ? HILIGHTEDIT("mark", input, output)
                         : HILIGHTEDIT2(input, output, "1", "2", "3", "4", "5");
      Mark("end-" + name);
      if (std::strcmp(message, quorl::messages::kSuccess) != 0) ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
