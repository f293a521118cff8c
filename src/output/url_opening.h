// Opening a web address in the desktop's default browser (an invoice's verification address).
// The address comes from a scanned QR code, so it is untrusted: only http and https addresses are
// ever handed on, as one argument of the opener's argument vector, never through a shell; any
// other scheme (file:, javascript:, a program path, an option) is refused.
//
// No shared state; any thread. Never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The address, trimmed, when it is an http or https address with a host and nothing that could
/// be read as more than one argument (blanks, control characters); absent otherwise.
std::optional<std::string> openable_web_address(std::string_view address);

/// The opener's argument vector for the address ({"xdg-open", address}); absent when the address
/// is refused.
std::optional<std::vector<std::string>> web_opener_argv(std::string_view address);

/// Starts the opener without waiting; false when the address is refused or the opener cannot start.
bool open_web_address(std::string_view address);

}  // namespace velmora
