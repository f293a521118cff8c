// The pictures of an OFD's multimedia resources as RGB images: PNG, JPEG and the other raster
// formats through the image layer, JBIG2 (bi-level scans and QR codes of invoices) through
// jbig2dec. The decoder is chosen by the bytes, the declared format only breaks a tie.
//
// No shared state. Throws OfdError naming the resource when its bytes cannot be decoded or
// announce more pixels than the image layer accepts.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "image/rgb_image.h"
#include "ofd/ofd_archive.h"
#include "ofd/ofd_document.h"

namespace velmora::ofd {

/// True when the bytes start like a JBIG2 file (the stand-alone file header).
bool is_jbig2(std::string_view bytes);

/// A JBIG2 stream (with or without the file header) as black on white. Throws OfdError.
RgbImage decode_jbig2(std::string_view bytes, std::string_view name);

/// The picture of a resource; `format` is the resource's declared format ("GBIG2", "PNG", …).
RgbImage decode_media(std::string_view bytes, std::string_view format, std::string_view name);

/// The decoded pictures of one document, each decoded once however often pages draw it. Used by
/// one thread, like the Archive it reads from.
class MediaCache {
public:
  MediaCache(const Archive& archive, const Document& doc) : archive_(archive), doc_(doc) {}
  /// The picture of a multimedia resource; null for an unknown ID. Throws OfdError when the
  /// resource's file is missing or cannot be decoded.
  std::shared_ptr<const RgbImage> get(const std::string& id);
  /// The pictures decoded so far, by resource ID.
  const std::map<std::string, std::shared_ptr<const RgbImage>>& decoded() const { return images_; }

private:
  const Archive& archive_;
  const Document& doc_;
  std::map<std::string, std::shared_ptr<const RgbImage>> images_;
};

}  // namespace velmora::ofd
