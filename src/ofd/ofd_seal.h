// The electronic seals of an OFD: where each signature's stamp sits on which page, and its
// picture when the signed data carries one as PNG or JPEG. Seals whose picture is in another form
// (many tax-platform seals hold a small OFD document of their own) are counted as left out; the
// invoice stays readable without them.
//
// Nothing is verified: the seal is drawn for the printout, not checked. No shared state.
// Never throws: a damaged signature list or signature is a seal left out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/rgb_image.h"
#include "ofd/ofd_archive.h"
#include "ofd/ofd_document.h"

namespace velmora::ofd {

/// A seal's picture and the box (page space, millimetres) it is stamped into.
struct SealPicture {
  std::string page_id;
  Box boundary;
  RgbImage image;
};

struct Seals {
  std::vector<SealPicture> pictures;
  /// Stamps on the first page whose picture could not be drawn.
  int left_out_on_first_page = 0;
};

/// The bytes of the PNG or JPEG picture inside a seal's signed data (from its signature to the
/// end of the picture); absent when it holds neither.
std::optional<std::string_view> picture_in_signed_data(std::string_view signed_data);

/// Every stamp of the document's signatures.
Seals read_seals(const Archive& archive, const Document& doc);

}  // namespace velmora::ofd
