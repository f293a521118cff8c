/*
 * Finds XML elements and attributes regardless of namespace prefix and reads numbers strictly.
 * Callers keep the document from `parse_xml` alive while they use its nodes. A lookup that finds
 * nothing gives a null node, which the other lookups accept, so calls can be chained without
 * checks in between. `numbers_of` splits a list and leaves the judgement of each part to
 * `number_of`.
 */
#include "ofd/ofd_xml.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "ofd/ofd_error.h"

namespace velmora::ofd {

namespace {

// The comma counts as white space here, so "0,0 210,140" reads as four numbers.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

}  // namespace

XmlDocument parse_xml(std::string_view text, std::string_view name) {
  auto doc = std::make_shared<pugi::xml_document>();
  // No DOCTYPE processing beyond skipping it: pugixml never loads external entities.
  const pugi::xml_parse_result result =
      doc->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
  if (!result) {
    throw OfdError(std::string(name) + " 不是有效的 XML（" + result.description() + "，位置 " +
                   std::to_string(result.offset) + "）");
  }
  // Past this point callers can use `document_element()` without a null check.
  if (!doc->document_element()) throw OfdError(std::string(name) + " 是空的 XML");
  return doc;
}

std::string_view local_name(const char* name) {
  std::string_view n(name ? name : "");
  const auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
  return {};
}

std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c.name()) == name) out.push_back(c);
  return out;
}

pugi::xml_node descendant(pugi::xml_node node, std::string_view name) {
  // Walked without recursion: a hostile part may nest elements deeper than any stack.
  pugi::xml_node at = node.first_child();
  // Parent and sibling links replace the stack: go down first, otherwise climb until a next
  // sibling exists. Below a node holding b(c) and d, the order is b, c, d.
  while (at) {
    if (at.type() == pugi::node_element && local_name(at.name()) == name) return at;
    if (at.first_child()) {
      at = at.first_child();
      continue;
    }
    while (at && at != node && !at.next_sibling()) at = at.parent();
    // Back at the start node the whole subtree has been seen; going on would search the start
    // node's own siblings.
    if (!at || at == node) break;
    at = at.next_sibling();
  }
  return {};
}

// An attribute that is present but empty gives an empty string, which callers can tell from an
// absent one.
std::optional<std::string> attribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (local_name(a.name()) == name) return std::string(a.value());
  return std::nullopt;
}

std::string text_of(pugi::xml_node node) {
  // pugixml returns the first text or CDATA child only; text following a nested element is not
  // included.
  std::string text = node.text().get();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<double> number_of(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // `std::from_chars` does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12mm" is refused and not read as 12. `from_chars` accepts
  // "inf" and "nan", hence the finite test.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::vector<double> numbers_of(std::string_view text) {
  std::vector<double> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_space(text[end])) ++end;
    // A dropped part shifts the later ones forward: "0 x 210 140" gives three numbers, so callers
    // that need four must check the size.
    if (end > at)
      if (const auto v = number_of(text.substr(at, end - at))) out.push_back(*v);
    at = end;
  }
  return out;
}

}  // namespace velmora::ofd
