/*
 * Turns a document's signature list into stamp pictures with their boxes. `read_seals` resolves
 * each listed signature part and hands it to `read_signature`, which collects the stamps first and
 * then looks for a single picture in the signed data to serve all of them. Results go into one
 * shared `Seals`, so stamps already gathered survive a later signature that fails. The picture is
 * located by its magic bytes alone; the structure around it is not decoded.
 */
#include "ofd/ofd_seal.h"

#include "core/logging.h"
#include "image/image_loading.h"
#include "ofd/ofd_error.h"
#include "ofd/ofd_xml.h"

namespace velmora::ofd {

namespace {

constexpr std::string_view PNG_MAGIC("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view JPEG_MAGIC("\xff\xd8\xff", 3);
constexpr std::string_view PNG_END("IEND\xae\x42\x60\x82", 8);
constexpr std::string_view JPEG_END("\xff\xd9", 2);

struct Stamp {
  std::string page_id;
  Box boundary;
};

/// Reads one signature part: its stamps and the entry of its signed data.
void read_signature(const Archive& archive, const Document& doc, const std::string& entry, Seals& seals) {
  const XmlDocument xml = parse_xml(archive.read(entry), entry);
  const pugi::xml_node signature = xml->document_element();
  const pugi::xml_node info = child(signature, "SignedInfo");
  std::vector<Stamp> stamps;
  for (pugi::xml_node stamp : children(info, "StampAnnot")) {
    const auto box = box_of(attribute(stamp, "Boundary").value_or(""));
    if (box) stamps.push_back({attribute(stamp, "PageRef").value_or(""), *box});
  }
  // Without a readable box there is nothing to draw or count, so the signed data is not even read.
  if (stamps.empty()) return;
  std::optional<RgbImage> picture;
  // A failure in here only leaves `picture` empty, so the stamps below are still judged page by
  // page. Passed on to `read_seals`, it would count as one seal whatever its page.
  try {
    const auto value = resolve_location(folder_of(entry), text_of(child(signature, "SignedValue")));
    if (value) {
      const std::string data = archive.read(*value);
      if (const auto bytes = picture_in_signed_data(data)) picture = load_image_bytes(*bytes, *value);
    }
  } catch (const std::exception& e) {
    get_logger("ofd")->debug("seal picture of {} not drawn: {}", entry, e.what());
  }
  const std::string first_page = doc.pages.empty() ? std::string() : doc.pages.front().id;
  for (const Stamp& stamp : stamps) {
    // Each stamp gets its own copy of the picture. Stamps without one are counted on the first
    // page only.
    if (picture) seals.pictures.push_back({stamp.page_id, stamp.boundary, *picture});
    else if (stamp.page_id == first_page) ++seals.left_out_on_first_page;
  }
}

}  // namespace

std::optional<std::string_view> picture_in_signed_data(std::string_view data) {
  const auto png = data.find(PNG_MAGIC);
  const auto jpeg = data.find(JPEG_MAGIC);
  if (png == std::string_view::npos && jpeg == std::string_view::npos) return std::nullopt;
  // The earlier one is the picture; the other may be a chance byte sequence in a certificate.
  if (png != std::string_view::npos && (jpeg == std::string_view::npos || png < jpeg)) {
    // The search starts at the picture, so an earlier chance match cannot end it. With the start
    // at 100 and the end marker at 500, the result is 500 + 8 - 100 = 408 bytes.
    const auto end = data.find(PNG_END, png);
    if (end == std::string_view::npos) return std::nullopt;
    return data.substr(png, end + PNG_END.size() - png);
  }
  // Searched from the back because a JPEG can embed a thumbnail with an end marker of its own;
  // stopping at the first would cut the picture short.
  const auto end = data.rfind(JPEG_END);
  if (end == std::string_view::npos || end < jpeg) return std::nullopt;
  return data.substr(jpeg, end + JPEG_END.size() - jpeg);
}

Seals read_seals(const Archive& archive, const Document& doc) {
  Seals seals;
  if (doc.signatures.empty() || !archive.contains(doc.signatures)) return seals;
  try {
    const XmlDocument list = parse_xml(archive.read(doc.signatures), doc.signatures);
    for (pugi::xml_node sign : children(list->document_element(), "Signature")) {
      const auto loc = attribute(sign, "BaseLoc");
      if (!loc) continue;
      const auto entry = resolve_location(folder_of(doc.signatures), *loc);
      if (!entry) continue;
      try {
        read_signature(archive, doc, *entry, seals);
      } catch (const std::exception& e) {
        get_logger("ofd")->debug("signature {} left out: {}", *entry, e.what());
        // The part could not be read through, so its page is unknown and it counts as one stamp of
        // the first page.
        ++seals.left_out_on_first_page;
      }
    }
  } catch (const std::exception& e) {
    get_logger("ofd")->debug("signature list {} left out: {}", doc.signatures, e.what());
  }
  return seals;
}

}  // namespace velmora::ofd
