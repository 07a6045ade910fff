// The base64 text of a download chunk that the page hands over.
#include "fuzz.hpp"
#include "orvim/chunk_base64.hpp"

namespace halvi::fuzz {
namespace {

// Checks the chunk decoder with an encoder of its own: whatever the decoder accepts is encoded to
// canonical text and must decode to the same bytes. Bytes are compared and not texts, since the
// accepted input may be written differently from the canonical form. Refused input ends the check
// at once.
std::string encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes fill 24 bits from the top and missing ones stay zero: "A" gives 0x410000, digits 16
    // and 16, so "QQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

}  // namespace

std::vector<std::string> seeds() {
  return {"", "QQ==", "QUI=", "QUJD", "QUJDRA==", "QU JD\r\nRA==", "QUJD=RA==", "QUJ*", "////", "QUJDRA",
          "Q", "QQ=QQ=="};
}

std::vector<std::string> tokens() { return {"=", "==", "+", "/", "\n", "AAAA", "////"}; }

void check(std::string_view input) {
  auto decoded = orvim::decode_chunk_base64(input);
  if (!decoded) return;
  // Multiplied out to avoid a rounding division: "QUI=" gives 2 bytes, and 8 <= 12.
  require(decoded->size() * 4 <= input.size() * 3, "the decoded length is at most 3/4 of the text's");
  // Every decoded chunk is what its own canonical text decodes to.
  auto again = orvim::decode_chunk_base64(encode(*decoded));
  require(again && *again == *decoded, "a decoded chunk encodes and decodes back to itself");
}

}  // namespace halvi::fuzz
