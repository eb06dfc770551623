/*
 * Sorts the arguments into operands, highlight lines and flags in a single pass. Each option is
 * looked up in one table, by long name or by letter, and the match goes with its value to one
 * function that records it. How many operands or lines a command may have is left to the caller.
 * When parsing fails, what was read before the bad option stays in the result, so the caller
 * should use only the problem text.
 */
#include "options.h"

#include <string_view>

#include "explain.h"

namespace quorl::cli {
namespace {

enum class Flag { kLine, kRaw, kQuiet, kHelp, kVersion };

struct Option {
  char short_name;  // '\0' when there is none
  const char* long_name;
  Flag flag;
  bool takes_value;
};

constexpr Option kOptions[] = {
    {'l', "line", Flag::kLine, true},        {'\0', "raw", Flag::kRaw, false},
    {'q', "quiet", Flag::kQuiet, false},     {'h', "help", Flag::kHelp, false},
    {'V', "version", Flag::kVersion, false},
};

void Apply(const Option& option, std::string_view value, CommandLine* line) {
  switch (option.flag) {
    case Flag::kLine:
      // Repeated -l options add up in the order given, and the text is copied, so the view need
      // not outlive this call.
      line->lines.emplace_back(value);
      break;
    case Flag::kRaw:
      line->raw = true;
      break;
    case Flag::kQuiet:
      line->quiet = true;
      break;
    case Flag::kHelp:
      line->help = true;
      break;
    case Flag::kVersion:
      line->version = true;
      break;
  }
}

}  // namespace

bool Parse(const std::vector<std::string>& args, CommandLine* line,
           std::string* problem) {
  const std::size_t count = args.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      for (++i; i < count; ++i) line->operands.push_back(args[i]);
      break;
    }
    // A lone '-' is an operand, which is how it can stand for a standard stream; an empty argument
    // is one too.
    if (arg.size() < 2 || arg[0] != '-') {
      line->operands.emplace_back(arg);
    } else if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      // For "--line=abc" the '=' is at 6, so the name is the 4 characters from 2. Without '=' the
      // count is still huge and substr cuts it to the end of the argument.
      const std::string_view name = arg.substr(2, equals - 2);
      const Option* found = nullptr;
      int matches = 0;
      for (const Option& option : kOptions) {
        const std::string_view long_name = option.long_name;
        // A full name wins at once; otherwise exactly one option must start with what was typed.
        // "--ver" finds version, while "--=x" has an empty name that starts all five and is
        // ambiguous.
        if (long_name == name) {
          found = &option;
          matches = 1;
          break;
        }
        if (long_name.starts_with(name)) {
          found = &option;
          ++matches;
        }
      }
      if (matches != 1) {
        *problem = std::string(matches == 0 ? "unknown" : "ambiguous") +
                   " option '--" + Escaped(name) + "'";
        return false;
      }
      const std::string full = std::string("--") + found->long_name;
      if (!found->takes_value) {
        if (equals != std::string_view::npos) {
          *problem = std::string("option '") + full + "' takes no value";
          return false;
        }
        Apply(*found, {}, line);
      } else if (equals != std::string_view::npos) {
        Apply(*found, arg.substr(equals + 1), line);
      } else if (i + 1 < count) {
        // The next argument is taken whatever it looks like: "--line --raw" makes "--raw" the
        // text.
        Apply(*found, args[++i], line);
      } else {
        *problem = std::string("option '") + full + "' needs a value";
        return false;
      }
    } else {
      // Letters are read until one takes a value, which then uses up the rest: "-qlabc" sets quiet
      // and adds the line "abc".
      for (std::size_t at = 1; at < arg.size(); ++at) {
        const Option* found = nullptr;
        for (const Option& option : kOptions) {
          if (option.short_name == arg[at]) found = &option;
        }
        if (found == nullptr) {
          *problem = std::string("unknown option '-") +
                     Escaped(arg.substr(at, 1)) + "'";
          return false;
        }
        if (!found->takes_value) {
          Apply(*found, {}, line);
          continue;
        }
        if (at + 1 < arg.size()) {
          Apply(*found, arg.substr(at + 1), line);
        } else if (i + 1 < count) {
          Apply(*found, args[++i], line);
        } else {
          *problem =
              std::string("option '-") + found->short_name + "' needs a value";
          return false;
        }
        // The remaining characters were the value, not further options.
        break;
      }
    }
  }
  return true;
}

}  // namespace quorl::cli
