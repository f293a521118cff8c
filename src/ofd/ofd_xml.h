// Reading the XML parts of an OFD (pugixml) by local names: producers write the OFD namespace
// with the prefix "ofd:", another prefix or none at all, and the invoice data with "fp:" or none,
// so elements and attributes are matched on the part after the prefix.
//
// No shared state. Throws: `parse_xml` throws OfdError naming the part when it is not well-formed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace velmora::ofd {

/// A parsed XML part; the document owns every node handed out from it.
using XmlDocument = std::shared_ptr<pugi::xml_document>;

/// Parses `text` (a leading byte-order mark is allowed). Throws OfdError "<name> 不是有效的 XML…".
XmlDocument parse_xml(std::string_view text, std::string_view name);

/// The name of a node or attribute after its namespace prefix ("ofd:Page" → "Page").
std::string_view local_name(const char* name);
/// The first child element with this local name (null node when there is none).
pugi::xml_node child(pugi::xml_node node, std::string_view name);
/// Every child element with this local name, in document order.
std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view name);
/// The first element with this local name anywhere below `node`, depth first.
pugi::xml_node descendant(pugi::xml_node node, std::string_view name);
/// The value of the attribute with this local name; absent when there is none.
std::optional<std::string> attribute(pugi::xml_node node, std::string_view name);
/// The text of an element, white space at both ends removed.
std::string text_of(pugi::xml_node node);

/// The numbers of a white-space separated list ("0 0 210 140"); unreadable parts are left out.
std::vector<double> numbers_of(std::string_view text);
/// A number, absent when the text is no finite number.
std::optional<double> number_of(std::string_view text);

}  // namespace velmora::ofd
