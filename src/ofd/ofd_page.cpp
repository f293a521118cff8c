/*
 * Reads page XML into a flat list of text, path and image objects in drawing order. load_page
 * parses the page and each template it names with parse_page and joins their objects: background
 * templates, page content, foreground templates. Within one page, read_objects walks layers and
 * nested blocks and hands the drawing parameters gathered so far down to the object readers, which
 * lay the object's own attributes on top. An object without a usable boundary is dropped, while a
 * missing template stops the page with an OfdError.
 */
#include "ofd/ofd_page.h"

#include "core/text_utf8.h"
#include "ofd/ofd_error.h"
#include "ofd/ofd_text_code.h"
#include "ofd/ofd_xml.h"

namespace velmora::ofd {

namespace {

// Objects beyond this many on one page are left out: no invoice comes near it, and a hostile
// page cannot make drawing take forever.
constexpr std::size_t MAX_OBJECTS = 200000;
// Nested blocks deeper than this are left out.
constexpr int MAX_BLOCK_DEPTH = 16;
// Relative drawing parameters followed at most this far (they may form a loop).
constexpr int MAX_PARAM_CHAIN = 8;

/// What drawing parameters hand down: each member only where one of them sets it.
struct Inherited {
  // An empty member means "not set here", which differs from a set value equal to the default:
  // only an empty one lets the level below show through.
  std::optional<double> line_width;
  std::optional<Color> fill;
  std::optional<Color> stroke;
};

/// `over` on top of `under`.
Inherited layered(const Inherited& under, const Inherited& over) {
  return {over.line_width ? over.line_width : under.line_width, over.fill ? over.fill : under.fill,
          over.stroke ? over.stroke : under.stroke};
}

// Follows the chain from `id` to its relatives, laying each further one underneath what is already
// collected, so the nearest setting wins. If A sets line width 0.5 and its relative B sets width 1
// and a red fill, the result is 0.5 and red. An unknown ID ends the chain and keeps what was
// found.
Inherited param_of(const Document& doc, const std::string& id) {
  Inherited out;
  std::string at = id;
  for (int depth = 0; depth < MAX_PARAM_CHAIN && !at.empty(); ++depth) {
    const auto it = doc.draw_params.find(at);
    if (it == doc.draw_params.end()) break;
    const DrawParam& p = it->second;
    out = layered({p.line_width, p.fill, p.stroke}, out);
    at = p.relative;
  }
  return out;
}

Inherited param_attribute(const Document& doc, pugi::xml_node node) {
  const auto id = attribute(node, "DrawParam");
  return id ? param_of(doc, *id) : Inherited{};
}

// An absent element gives nothing, so the inherited colour stays. An element without a Value
// counts as black and does override it.
std::optional<Color> color_child(pugi::xml_node node, std::string_view name) {
  pugi::xml_node c = child(node, name);
  if (!c) return std::nullopt;
  return color_of(attribute(c, "Value").value_or("0 0 0"), attribute(c, "Alpha"));
}

// The fallback applies only to an absent attribute; a present one with text other than "true" or
// "1" is false, even where the fallback is true.
bool flag_or(pugi::xml_node node, std::string_view name, bool fallback) {
  const auto v = attribute(node, name);
  if (!v) return fallback;
  return *v == "true" || *v == "1";
}

// Text that is no number is treated like an absent attribute.
double number_or(pugi::xml_node node, std::string_view name, double fallback) {
  const auto v = attribute(node, name);
  if (!v) return fallback;
  return number_of(*v).value_or(fallback);
}

// Anything but exactly six numbers gives the default Ctm, so a partly read matrix is not used.
Ctm ctm_of(pugi::xml_node node) {
  const auto v = attribute(node, "CTM");
  if (!v) return {};
  const std::vector<double> n = numbers_of(*v);
  if (n.size() != 6) return {};
  return {n[0], n[1], n[2], n[3], n[4], n[5]};
}

/// Own attributes and colour elements of an object on top of what it inherits.
Inherited own_params(const Document& doc, pugi::xml_node node, const Inherited& from_layer) {
  // Three levels, weakest first: the layer or block, the object's DrawParam, then its own
  // attributes. A LineWidth that does not parse stays empty and so does not hide an inherited one.
  Inherited own;
  if (const auto w = attribute(node, "LineWidth")) own.line_width = number_of(*w);
  own.fill = color_child(node, "FillColor");
  own.stroke = color_child(node, "StrokeColor");
  return layered(layered(from_layer, param_attribute(doc, node)), own);
}

std::optional<TextObject> text_object(const Document& doc, pugi::xml_node node, const Inherited& layer) {
  const auto boundary = box_of(attribute(node, "Boundary").value_or(""));
  if (!boundary) return std::nullopt;
  TextObject t;
  t.id = attribute(node, "ID").value_or("");
  t.boundary = *boundary;
  t.ctm = ctm_of(node);
  t.font = attribute(node, "Font").value_or("");
  t.size = number_or(node, "Size", t.size);
  // Written as a negation so that NaN is rejected along with zero and negative sizes.
  if (!(t.size > 0.0)) return std::nullopt;
  t.fill = flag_or(node, "Fill", true);
  t.stroke = flag_or(node, "Stroke", false);
  t.hscale = number_or(node, "HScale", 1.0);
  t.weight = static_cast<int>(number_or(node, "Weight", 400));
  t.italic = flag_or(node, "Italic", false);
  const Inherited p = own_params(doc, node, layer);
  // What no level sets keeps the default of TextObject.
  if (p.fill) t.fill_color = *p.fill;
  if (p.stroke) t.stroke_color = *p.stroke;
  if (p.line_width) t.line_width = *p.line_width;
  // A code without a start point continues where the one before it ended.
  double x = 0.0, y = 0.0;
  for (pugi::xml_node code : children(node, "TextCode")) {
    TextCode c;
    c.text = valid_utf8(code.text().get());
    // Counted on the cleaned text, the same text place_chars lays out below, so the offsets match
    // its characters.
    const std::size_t chars = char_count(c.text);
    c.x = number_or(code, "X", x);
    c.y = number_or(code, "Y", y);
    c.dx = parse_deltas(attribute(code, "DeltaX").value_or(""), chars);
    c.dy = parse_deltas(attribute(code, "DeltaY").value_or(""), chars);
    // Placed here only to find where the run ends; the object stores the start and offsets. The
    // end is the last character's position plus an estimated advance, since no font is at hand. If
    // the last character sits at x = 30 with an estimated advance of 4, a following code without X
    // starts at 34, on the same y unless it gives its own. A code that places nothing leaves the
    // running position alone.
    const auto placed = place_chars(c.text, c.x, c.y, c.dx, c.dy, t.size);
    if (!placed.empty()) {
      x = placed.back().x + estimated_advance(placed.back().code, t.size);
      y = placed.back().y;
    }
    t.codes.push_back(std::move(c));
  }
  return t;
}

std::optional<PathObject> path_object(const Document& doc, pugi::xml_node node, const Inherited& layer) {
  const auto boundary = box_of(attribute(node, "Boundary").value_or(""));
  if (!boundary) return std::nullopt;
  PathObject p;
  p.id = attribute(node, "ID").value_or("");
  p.boundary = *boundary;
  p.ctm = ctm_of(node);
  // The defaults are the reverse of text: a path without these attributes is stroked and not
  // filled.
  p.fill = flag_or(node, "Fill", false);
  p.stroke = flag_or(node, "Stroke", true);
  p.even_odd = attribute(node, "Rule").value_or("") == "Even-Odd";
  const Inherited params = own_params(doc, node, layer);
  p.fill_color = params.fill.value_or(Color{0, 0, 0, 255});
  if (params.stroke) p.stroke_color = *params.stroke;
  if (params.line_width) p.line_width = *params.line_width;
  p.data = text_of(child(node, "AbbreviatedData"));
  return p;
}

std::optional<ImageObject> image_object(pugi::xml_node node) {
  const auto boundary = box_of(attribute(node, "Boundary").value_or(""));
  const auto resource = attribute(node, "ResourceID");
  if (!boundary || !resource) return std::nullopt;
  ImageObject i;
  i.id = attribute(node, "ID").value_or("");
  i.boundary = *boundary;
  // Without a CTM the picture's unit square is stretched over its boundary: for a box 50 wide and
  // 20 high the corner (1, 1) lands on (50, 20).
  i.ctm = attribute(node, "CTM") ? ctm_of(node) : Ctm{boundary->w, 0.0, 0.0, boundary->h, 0.0, 0.0};
  i.resource = *resource;
  return i;
}

// Appends in document order, which is the drawing order. Blocks add to the same page list, so the
// object limit covers the whole page, not each block. Layers start at depth 0; blocks down to
// depth 16 are read and deeper ones skipped. Unknown elements are passed over.
void read_objects(const Document& doc, pugi::xml_node parent, const Inherited& layer, int depth, Page& page) {
  if (depth > MAX_BLOCK_DEPTH) return;
  for (pugi::xml_node node = parent.first_child(); node && page.objects.size() < MAX_OBJECTS;
       node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    const std::string_view name = local_name(node.name());
    if (name == "TextObject") {
      if (auto t = text_object(doc, node, layer)) page.objects.emplace_back(std::move(*t));
    } else if (name == "PathObject") {
      if (auto p = path_object(doc, node, layer)) page.objects.emplace_back(std::move(*p));
    } else if (name == "ImageObject") {
      if (auto i = image_object(node)) page.objects.emplace_back(std::move(*i));
    } else if (name == "PageBlock") {
      // The block's parameters override the layer's for its own contents only; siblings after it
      // still get the unchanged `layer`.
      read_objects(doc, node, layered(layer, param_attribute(doc, node)), depth + 1, page);
    }
  }
}

}  // namespace

// Template references are only recorded, with their place below or above the content; loading them
// is left to load_page. The physical box stays empty when the page gives none, which lets the
// caller fall back to the document's page area.
Page parse_page(std::string_view xml, std::string_view name, const Document& doc) {
  const XmlDocument parsed = parse_xml(xml, name);
  const pugi::xml_node root = parsed->document_element();
  Page page;
  if (pugi::xml_node area = child(root, "Area"))
    page.physical_box = box_of(text_of(child(area, "PhysicalBox")));
  for (pugi::xml_node tpl : children(root, "Template")) {
    const auto id = attribute(tpl, "TemplateID");
    if (id) page.templates.push_back({*id, attribute(tpl, "ZOrder").value_or("") == "Foreground"});
  }
  for (pugi::xml_node layer : children(child(root, "Content"), "Layer"))
    read_objects(doc, layer, param_attribute(doc, layer), 0, page);
  return page;
}

// `index` counts from 0, while the error message counts from 1: index 2 in a two-page document is
// reported as page 3.
LoadedPage load_page(const Archive& archive, const Document& doc, std::size_t index) {
  if (index >= doc.pages.size()) throw OfdError("没有第 " + std::to_string(index + 1) + " 页");
  const PageEntry& entry = doc.pages[index];
  Page page = parse_page(archive.read(entry.content), entry.content, doc);
  LoadedPage out;
  out.id = entry.id;
  out.box = page.physical_box.value_or(doc.page_area);
  // Takes the templates of one side in the order the page lists them. Only their objects are used:
  // a template's own box and its own template references are ignored, so templates naming each
  // other cannot cause endless loading.
  auto add_templates = [&](bool foreground) {
    for (const TemplateUse& use : page.templates) {
      if (use.foreground != foreground) continue;
      const auto tpl = doc.templates.find(use.id);
      if (tpl == doc.templates.end()) throw OfdError("页面引用的模板 " + use.id + " 不存在");
      Page drawn = parse_page(archive.read(tpl->second), tpl->second, doc);
      for (PageObject& object : drawn.objects) out.objects.push_back(std::move(object));
    }
  };
  // Later objects cover earlier ones, so this order matters. With background B, page content P and
  // foreground F the list is B, P, F.
  add_templates(false);
  for (PageObject& object : page.objects) out.objects.push_back(std::move(object));
  add_templates(true);
  return out;
}

}  // namespace velmora::ofd
