/*
 * Follows an OFD from "OFD.xml" to its document root, and from there to resource lists, templates,
 * pages, attachments and tags, gathering everything into one `Document`. `read_document` drives
 * the walk and resolves each location against the folder of the part that names it;
 * `read_resources` and `file_locations` handle the lists it meets. Optional pieces that are
 * missing keep their defaults, while a missing root or an empty page list throws. `box_of` and
 * `color_of` turn attribute text into checked values.
 */
#include "ofd/ofd_document.h"

#include <algorithm>
#include <cmath>

#include "ofd/ofd_error.h"
#include "ofd/ofd_xml.h"

namespace velmora::ofd {

namespace {

const char* const MAIN_ENTRY = "OFD.xml";

/// The entry a location of `part` names; absent when it leaves the archive.
std::optional<std::string> entry_for(const std::string& part, std::string_view location) {
  // For the part "Doc_0/Document.xml" the base is "Doc_0/", so "Pages/Page_0/Content.xml" becomes
  // "Doc_0/Pages/Page_0/Content.xml".
  return resolve_location(folder_of(part), location);
}

std::optional<std::string> entry_for_text(const std::string& part, pugi::xml_node node) {
  const std::string text = text_of(node);
  if (text.empty()) return std::nullopt;
  return entry_for(part, text);
}

// Only the exact texts "true" and "1" count as set; a missing attribute or another spelling such
// as "True" is false.
bool flag(pugi::xml_node node, std::string_view name) {
  const auto v = attribute(node, name);
  return v && (*v == "true" || *v == "1");
}

/// Reads one resource list ("PublicRes.xml", "DocumentRes.xml", a page's resources) into `doc`.
/// A list that is named but absent leaves its resources out (the page then draws with fallbacks);
/// a list that is there but not well-formed is damage and refuses the file.
void read_resources(const Archive& archive, const std::string& entry, Document& doc) {
  if (!archive.contains(entry)) return;
  const XmlDocument xml = parse_xml(archive.read(entry), entry);
  const pugi::xml_node res = xml->document_element();
  // Files of the list are named relative to its BaseLoc, which is relative to the list itself.
  std::string base = folder_of(entry);
  // A BaseLoc of "Res" in "Doc_0/PublicRes.xml" gives the base "Doc_0/Res/". The slash is added
  // back because normalised names end without one. A BaseLoc that leaves the archive is ignored,
  // and the list's own folder stays the base.
  if (const auto loc = attribute(res, "BaseLoc"); loc && !loc->empty())
    if (const auto folder = resolve_location(base, *loc)) base = *folder + "/";
  // Gives an empty string when the element has no text or its location leaves the archive, so the
  // resource is still recorded, just without a file.
  auto file_entry = [&](pugi::xml_node file) -> std::string {
    const std::string text = text_of(file);
    if (text.empty()) return {};
    return resolve_location(base, text).value_or(std::string());
  };
  for (pugi::xml_node fonts : children(res, "Fonts"))
    for (pugi::xml_node f : children(fonts, "Font")) {
      const auto id = attribute(f, "ID");
      // Resources are stored by ID, so one without an ID could not be looked up and is skipped;
      // the same holds for media and drawing parameters below.
      if (!id) continue;
      FontResource font;
      font.name = attribute(f, "FontName").value_or("");
      font.family = attribute(f, "FamilyName").value_or("");
      font.bold = flag(f, "Bold");
      font.italic = flag(f, "Italic");
      if (pugi::xml_node file = child(f, "FontFile")) font.file = file_entry(file);
      // Assignment lets a later definition of the same ID replace an earlier one, within a list or
      // across lists.
      doc.fonts[*id] = font;
    }
  for (pugi::xml_node list : children(res, "MultiMedias"))
    for (pugi::xml_node m : children(list, "MultiMedia")) {
      const auto id = attribute(m, "ID");
      if (!id) continue;
      MediaResource media;
      media.type = attribute(m, "Type").value_or("");
      media.format = attribute(m, "Format").value_or("");
      if (pugi::xml_node file = child(m, "MediaFile")) media.file = file_entry(file);
      doc.media[*id] = media;
    }
  for (pugi::xml_node list : children(res, "DrawParams"))
    for (pugi::xml_node p : children(list, "DrawParam")) {
      const auto id = attribute(p, "ID");
      if (!id) continue;
      DrawParam param;
      param.relative = attribute(p, "Relative").value_or("");
      // A width or colour that is missing or unreadable stays unset instead of becoming zero or
      // black, which keeps it open to inheritance through `relative`.
      if (const auto w = attribute(p, "LineWidth")) param.line_width = number_of(*w);
      if (pugi::xml_node c = child(p, "FillColor"))
        param.fill = color_of(attribute(c, "Value").value_or(""), attribute(c, "Alpha"));
      if (pugi::xml_node c = child(p, "StrokeColor"))
        param.stroke = color_of(attribute(c, "Value").value_or(""), attribute(c, "Alpha"));
      doc.draw_params[*id] = param;
    }
}

/// The entries of a list part whose items carry a "FileLoc" (attachments, custom tags).
std::vector<std::string> file_locations(const Archive& archive, const std::string& list, std::string_view item) {
  std::vector<std::string> out;
  if (!archive.contains(list)) return out;
  try {
    const XmlDocument xml = parse_xml(archive.read(list), list);
    // Items without a FileLoc, or whose location leaves the archive, are passed over while the
    // rest keep their order.
    for (pugi::xml_node node : children(xml->document_element(), item))
      if (pugi::xml_node loc = child(node, "FileLoc"))
        if (const auto entry = entry_for_text(list, loc)) out.push_back(*entry);
  } catch (const OfdError&) {
    // Attachments and tags only add fields; a damaged list leaves them out.
  }
  return out;
}

}  // namespace

std::optional<Box> box_of(std::string_view text) {
  const std::vector<double> v = numbers_of(text);
  // Written as "not greater than zero" so that NaN is refused along with zero and negative sides.
  // "0 0 210 297" gives a box; "0 0 210" does not.
  if (v.size() != 4 || !(v[2] > 0.0) || !(v[3] > 0.0)) return std::nullopt;
  return Box{v[0], v[1], v[2], v[3]};
}

std::optional<Color> color_of(std::string_view value, std::optional<std::string_view> alpha) {
  const std::vector<double> v = numbers_of(value);
  // Clamps before rounding, so 300 becomes 255, -5 becomes 0 and 127.5 becomes 128.
  auto clamp = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 255.0))); };
  Color color;
  if (v.size() == 1) {
    color = {clamp(v[0]), clamp(v[0]), clamp(v[0]), 255};
  } else if (v.size() == 3) {
    color = {clamp(v[0]), clamp(v[1]), clamp(v[2]), 255};
  } else if (v.size() == 4) {
    // CMYK components also run from 0 to 255, and black scales the other three. "0 255 255 0" has
    // k = 1 and gives pure red (255, 0, 0); "0 0 0 255" has k = 0 and gives black.
    const double k = 1.0 - v[3] / 255.0;
    color = {clamp((255.0 - v[0]) * k), clamp((255.0 - v[1]) * k), clamp((255.0 - v[2]) * k), 255};
  } else {
    // Colours given as "#RRGGBB" or by index into a palette are not used by invoices.
    return std::nullopt;
  }
  // An unreadable alpha leaves the colour opaque, at 255.
  if (alpha)
    if (const auto a = number_of(*alpha)) color.alpha = clamp(*a);
  return color;
}

Document read_document(const Archive& archive) {
  // Tested before reading so that a ZIP of another kind is reported as no OFD, not as an OFD with
  // a missing entry.
  if (!archive.contains(MAIN_ENTRY)) throw OfdError("不是 OFD 文件（缺少 OFD.xml）");
  const XmlDocument main = parse_xml(archive.read(MAIN_ENTRY), MAIN_ENTRY);
  const pugi::xml_node body = child(main->document_element(), "DocBody");
  if (!body) throw OfdError("OFD.xml 中没有文档（缺少 DocBody）");
  Document doc;
  if (pugi::xml_node info = child(body, "DocInfo"))
    if (pugi::xml_node datas = child(info, "CustomDatas"))
      for (pugi::xml_node d : children(datas, "CustomData"))
        if (const auto name = attribute(d, "Name")) doc.custom_data[*name] = text_of(d);
  const auto root = entry_for_text(MAIN_ENTRY, child(body, "DocRoot"));
  if (!root) throw OfdError("OFD.xml 中没有文档根（DocRoot）");
  doc.root = *root;
  if (pugi::xml_node signs = child(body, "Signatures"))
    doc.signatures = entry_for_text(MAIN_ENTRY, signs).value_or("");

  // The nodes used from here on are handles into `xml`, so it has to stay alive until the model is
  // complete.
  const XmlDocument xml = parse_xml(archive.read(doc.root), doc.root);
  const pugi::xml_node document = xml->document_element();
  const pugi::xml_node common = child(document, "CommonData");
  // Without a readable box the default of 210 by 297 mm remains.
  if (pugi::xml_node area = child(common, "PageArea"))
    if (const auto box = box_of(text_of(child(area, "PhysicalBox")))) doc.page_area = *box;
  for (pugi::xml_node tpl : children(common, "TemplatePage")) {
    const auto id = attribute(tpl, "ID");
    const auto loc = attribute(tpl, "BaseLoc");
    if (!id || !loc) continue;
    if (const auto entry = entry_for(doc.root, *loc)) doc.templates[*id] = *entry;
  }
  // PublicRes is read before DocumentRes, so where both define an ID the document's own resource
  // wins. Swapping the names would reverse that.
  for (const char* list : {"PublicRes", "DocumentRes"})
    for (pugi::xml_node res : children(common, list))
      if (const auto entry = entry_for_text(doc.root, res)) read_resources(archive, *entry, doc);
  for (pugi::xml_node page : children(child(document, "Pages"), "Page")) {
    const auto loc = attribute(page, "BaseLoc");
    if (!loc) continue;
    const auto entry = entry_for(doc.root, *loc);
    // A template that leaves the archive is merely skipped above, but a page that does so refuses
    // the file, since dropping it would silently shorten the document. Whether the entry exists is
    // not checked here.
    if (!entry) throw OfdError("页面位置越出了压缩包（" + *loc + "）");
    doc.pages.push_back({attribute(page, "ID").value_or(""), *entry});
  }
  if (doc.pages.empty()) throw OfdError(doc.root + " 中没有页面");
  if (const auto list = entry_for_text(doc.root, child(document, "Attachments")))
    doc.attachments = file_locations(archive, *list, "Attachment");
  if (const auto list = entry_for_text(doc.root, child(document, "CustomTags")))
    doc.custom_tags = file_locations(archive, *list, "CustomTag");
  return doc;
}

}  // namespace velmora::ofd
