/*
 * Splits the path string into tokens, then reads a command letter and its fixed number of
 * arguments at a time. `path_argument_count` decides how far each step moves, so the drawing code
 * can index the arguments without checking them.
 */
#include "ofd/ofd_path_data.h"

#include <cctype>

#include "ofd/ofd_xml.h"

namespace velmora::ofd {

int path_argument_count(char op) {
  switch (op) {
    case 'S':
    case 'M':
    case 'L': return 2;
    case 'Q': return 4;
    case 'B': return 6;
    case 'A': return 7;
    case 'C': return 0;
    default: return -1;
  }
}

std::vector<PathCommand> parse_path_data(std::string_view data, std::size_t max_commands) {
  // Tokens are separated by white space; a command letter may also touch its first number.
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < data.size()) {
    while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == ',')) ++at;
    if (at >= data.size()) break;
    // The letter e is left to the numbers so that "1e-3" stays whole. Other letters end a number,
    // so "M0,0.2L73 0.2" splits into M, 0, 0.2, L, 73 and 0.2.
    if (std::isalpha(static_cast<unsigned char>(data[at])) && data[at] != 'e' && data[at] != 'E') {
      tokens.push_back(data.substr(at, 1));
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < data.size() && !std::isspace(static_cast<unsigned char>(data[end])) && data[end] != ',' &&
           !(std::isalpha(static_cast<unsigned char>(data[end])) && data[end] != 'e' && data[end] != 'E'))
      ++end;
    tokens.push_back(data.substr(at, end - at));
    at = end;
  }
  std::vector<PathCommand> out;
  std::size_t i = 0;
  while (i < tokens.size() && out.size() < max_commands) {
    const std::string_view token = tokens[i];
    if (token.size() != 1 || !std::isalpha(static_cast<unsigned char>(token[0]))) break;
    const char op = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
    const int count = path_argument_count(op);
    // Checked before the arguments are read, which keeps the token index below in range.
    if (count < 0 || i + 1 + static_cast<std::size_t>(count) > tokens.size()) break;
    PathCommand command;
    command.op = op == 'S' ? 'M' : op;
    bool ok = true;
    for (int k = 0; k < count; ++k) {
      const auto v = number_of(tokens[i + 1 + k]);
      if (!v) {
        ok = false;
        break;
      }
      command.args.push_back(*v);
    }
    // A command with an unreadable number is dropped whole, so no entry in the result is short of
    // arguments.
    if (!ok) break;
    out.push_back(std::move(command));
    i += 1 + static_cast<std::size_t>(count);
  }
  return out;
}

}  // namespace velmora::ofd
