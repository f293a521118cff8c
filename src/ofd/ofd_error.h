// The one failure of the OFD reader: a file that is no OFD, or whose archive, XML or resources are
// damaged, missing or over a limit. `what()` is the user-facing reason in Chinese; the reader puts
// the file's name in front of it before it leaves the subsystem.
#pragma once

#include <stdexcept>

namespace velmora::ofd {

class OfdError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmora::ofd
