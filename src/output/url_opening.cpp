/*
 * Checks a web address and starts xdg-open with it. Each step builds on the one before: opening
 * asks for the argument vector, which exists only for an address that passed the check, so a
 * refused address never starts a process.
 */
#include "output/url_opening.h"

#include <algorithm>
#include <cctype>

#include "core/child_process.h"
#include "core/logging.h"
#include "core/text_utf8.h"

namespace velmora {

std::optional<std::string> openable_web_address(std::string_view raw) {
  const std::string address = strip_chars(raw);
  std::string head = address.substr(0, 8);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t rest = 0;
  if (head.rfind("https://", 0) == 0)
    rest = 8;
  else if (head.rfind("http://", 0) == 0)
    rest = 7;
  else
    return std::nullopt;
  // A host must follow the scheme.
  if (rest >= address.size() || address[rest] == '/' || address[rest] == '?' || address[rest] == '#')
    return std::nullopt;
  if (valid_utf8(address) != address) return std::nullopt;
  // Bytes above 0x7f pass, so non-ASCII addresses are accepted.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  return address;
}

std::optional<std::vector<std::string>> web_opener_argv(std::string_view address) {
  const auto url = openable_web_address(address);
  if (!url) return std::nullopt;
  return std::vector<std::string>{"xdg-open", *url};
}

bool open_web_address(std::string_view address) {
  const auto argv = web_opener_argv(address);
  if (!argv) {
    get_logger("invoice")->warn("refused to open a non-web address: {}", valid_utf8(address));
    return false;
  }
  ChildOptions o;
  o.argv = *argv;
  o.detached = true;
  return run_child(o).started;
}

}  // namespace velmora
