// The content of one OFD page or template: its text, path and image objects in drawing order,
// with their drawing parameters resolved (own attributes, then the object's and its layer's
// drawing parameters, then the defaults), and the templates the page is drawn over or under.
// Coordinates stay as written: millimetres in each object's own system, whose origin is the
// top-left corner of the object's boundary and which its CTM maps into the boundary's space.
//
// Plain values, no shared state. Throws: `parse_page` throws OfdError when the part is not
// well-formed XML.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ofd/ofd_document.h"

namespace velmora::ofd {

/// An affine map (a b c d e f): x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Ctm {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
  bool operator==(const Ctm&) const = default;
};

/// Default line width in millimetres (one point), used where nothing sets one.
inline constexpr double DEFAULT_LINE_WIDTH = 0.353;

/// One "TextCode": a run of characters from a start point with its advances.
struct TextCode {
  double x = 0.0;
  double y = 0.0;
  std::string text;
  std::vector<double> dx;
  std::vector<double> dy;
};

struct TextObject {
  std::string id;
  Box boundary;
  Ctm ctm;
  std::string font;  ///< font resource ID
  double size = 3.5;  ///< em size in millimetres
  bool fill = true;
  bool stroke = false;
  Color fill_color{0, 0, 0, 255};
  Color stroke_color{0, 0, 0, 255};
  double line_width = DEFAULT_LINE_WIDTH;
  double hscale = 1.0;
  int weight = 400;
  bool italic = false;
  std::vector<TextCode> codes;
};

struct PathObject {
  std::string id;
  Box boundary;
  Ctm ctm;
  bool fill = false;
  bool stroke = true;
  bool even_odd = false;
  Color fill_color{0, 0, 0, 0};
  Color stroke_color{0, 0, 0, 255};
  double line_width = DEFAULT_LINE_WIDTH;
  std::string data;  ///< abbreviated path data
};

struct ImageObject {
  std::string id;
  Box boundary;
  Ctm ctm;  ///< maps the image's unit square into the boundary's space
  std::string resource;  ///< multimedia resource ID
};

using PageObject = std::variant<TextObject, PathObject, ImageObject>;

/// A template the page refers to, and whether it is drawn over the content rather than under.
struct TemplateUse {
  std::string id;
  bool foreground = false;
};

struct Page {
  std::optional<Box> physical_box;  ///< the page's own size, when it overrides the document's
  std::vector<TemplateUse> templates;
  std::vector<PageObject> objects;
};

/// Reads a page or template content part. `name` names it in messages.
Page parse_page(std::string_view xml, std::string_view name, const Document& doc);

/// A page ready to draw: its box and every object in drawing order (templates under the page,
/// the page's own content, templates over it).
struct LoadedPage {
  std::string id;
  Box box;
  std::vector<PageObject> objects;
};

/// Reads page `index` of the document with its templates. Throws OfdError when the page's content
/// or a template it uses is missing or malformed, or there is no such page.
LoadedPage load_page(const Archive& archive, const Document& doc, std::size_t index);

}  // namespace velmora::ofd
