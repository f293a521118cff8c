/*
 * Converts between bytes and padded Base64 text through OpenSSL's block functions, sizing the
 * output buffer beforehand in both directions.
 */
#include "core/base64.h"

#include <openssl/evp.h>

namespace velmora {

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
  // Four characters for each started group of three bytes: 4 bytes give 8. The closing NUL that
  // EVP_EncodeBlock adds lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> out(3 * (text.size() / 4));
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock keeps the padding bytes as zeros; drop one per '='.
  std::size_t len = static_cast<std::size_t>(n);
  // "TQ==" decodes to n = 3; its two '=' leave one byte.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --len;
  out.resize(len);
  return out;
}

}  // namespace velmora
