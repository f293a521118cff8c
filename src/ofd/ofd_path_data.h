// The abbreviated path data of an OFD path object ("M 0 0.2 L 73 0.2 B … C"): the commands and
// their numbers, in the object's own coordinates (millimetres, y downwards).
//
// Commands: S and M start a subpath at a point, L draws a line, Q a quadratic and B a cubic Bézier
// curve, A an elliptical arc in the SVG form (radii, rotation in degrees, large-arc and sweep
// flags, end point), C closes the subpath. Pure functions; nothing throws.
#pragma once

#include <string_view>
#include <vector>

namespace velmora::ofd {

struct PathCommand {
  char op = 'M';              ///< one of M L Q B A C (S is read as M)
  std::vector<double> args;   ///< 2 for M and L, 4 for Q, 6 for B, 7 for A, none for C
  bool operator==(const PathCommand&) const = default;
};

/// Number of arguments a command takes; -1 for an unknown command.
int path_argument_count(char op);

/// The commands of `data`. Reading stops at an unknown command or a command short of numbers,
/// keeping what came before: a damaged tail loses only itself. At most `max_commands` are read.
std::vector<PathCommand> parse_path_data(std::string_view data, std::size_t max_commands = 200000);

}  // namespace velmora::ofd
