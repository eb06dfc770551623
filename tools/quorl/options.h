// The command line read into what the command was asked to do.
#ifndef QUORL_TOOLS_OPTIONS_H
#define QUORL_TOOLS_OPTIONS_H

#include <string>
#include <vector>

namespace quorl::cli {

struct CommandLine {
  std::vector<std::string> operands;  // the command first
  std::vector<std::string> lines;
  bool raw = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Reads the options wherever they stand before "--", as getopt_long does
// with permutation: "-l TEXT", "-lTEXT", clustered short options, "--line
// TEXT", "--line=TEXT" and any unambiguous start of a long name, in the
// arguments after the command's name. Returns false with `problem` set on
// the first option it cannot take.
bool Parse(const std::vector<std::string>& args, CommandLine* line,
           std::string* problem);

}  // namespace quorl::cli

#endif  // QUORL_TOOLS_OPTIONS_H
