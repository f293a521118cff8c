// The document model of an OFD file: from "OFD.xml" to the first document's root part, its page
// list, templates, resources (fonts, images, drawing parameters) and the locations of its
// attachments and signatures. Locations are resolved into archive entry names here, once; the
// page contents themselves are read by ofd_page.
//
// Plain values, no shared state. Throws: `read_document` throws OfdError with the reason when a
// part the document needs (OFD.xml, the document root, a resource list) is missing or malformed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ofd/ofd_archive.h"

namespace velmora::ofd {

/// A box in millimetres: left, top, width, height (y downwards).
struct Box {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  bool operator==(const Box&) const = default;
};

/// The box of a "x y w h" text; absent unless it holds four numbers with positive sides.
std::optional<Box> box_of(std::string_view text);

/// An RGB colour with alpha, 0..255 each.
struct Color {
  int r = 0;
  int g = 0;
  int b = 0;
  int alpha = 255;
  bool operator==(const Color&) const = default;
};

/// Drawing parameters a layer or an object may refer to; unset members come from the parameter
/// it is relative to, else the object's defaults.
struct DrawParam {
  std::string relative;  ///< ID of the parameter this one refines
  std::optional<double> line_width;
  std::optional<Color> fill;
  std::optional<Color> stroke;
};

/// A font resource: names as written, and the archive entry of an embedded font file, if any.
struct FontResource {
  std::string name;
  std::string family;
  std::string file;  ///< archive entry; empty when the font is not embedded
  bool bold = false;
  bool italic = false;
};

/// A multimedia resource (an image): its format as written ("PNG", "GBIG2", …) and its entry.
struct MediaResource {
  std::string type;
  std::string format;
  std::string file;  ///< archive entry
};

/// One page of the document, in order: its ID and the entry of its content.
struct PageEntry {
  std::string id;
  std::string content;
};

struct Document {
  std::string root;                   ///< entry of the document root ("Doc_0/Document.xml")
  Box page_area{0.0, 0.0, 210.0, 297.0};  ///< the document's default physical box
  std::vector<PageEntry> pages;
  std::map<std::string, std::string> templates;  ///< template ID → content entry
  std::map<std::string, FontResource> fonts;
  std::map<std::string, MediaResource> media;
  std::map<std::string, DrawParam> draw_params;
  std::vector<std::string> attachments;  ///< entries of the attachments, in order
  std::vector<std::string> custom_tags;  ///< entries of the custom tag files
  std::string signatures;                ///< entry of the signature list; empty without one
  std::map<std::string, std::string> custom_data;  ///< "CustomData" of the document info, by name
};

/// Reads the model of the first document of the archive.
Document read_document(const Archive& archive);

/// The colour of an OFD colour element ("Value" of 0..255 components, "Alpha"); absent when it
/// holds no readable value. Grey (one component) and CMYK (four) are turned into RGB.
std::optional<Color> color_of(std::string_view value, std::optional<std::string_view> alpha = std::nullopt);

}  // namespace velmora::ofd
