/*
 * Builds the application's start-up context from data compiled into the program: identity JSON,
 * permission and capability JSON, the index page and the window icon. app_context runs three steps
 * in turn, read_identity, build_acl and first_ico_image, and returns the first error text it
 * meets; the context is filled only after all three succeed. The parsers underneath check sizes
 * and formats themselves and report failure as text, while exceptions from the JSON library are
 * turned into such text inside read_identity. Nothing is cached, so each call parses everything
 * again.
 */
#include "main/app_context.hpp"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "embedded/app_config_json.hpp"
#include "embedded/capabilities_json.hpp"
#include "embedded/index_html.hpp"
#include "embedded/permissions_json.hpp"
#include "embedded/window_icon_ico.hpp"
#include "halvi/build_settings.hpp"

namespace halvi::shell {
namespace {

using framework::AppConfig;
using Json = nlohmann::json;
using framework::PackageInfo;
using framework::RgbaImage;
using framework::SemVer;

// A missing key and an explicit null both give nullopt, while an empty string counts as present. A
// value of another type makes get throw, which read_identity catches, so call this only inside its
// try block.
std::optional<std::string> opt_string(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

std::expected<std::uint64_t, std::string> version_number(std::string_view digits) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars stops quietly at the first character that is no digit, so the end pointer must be
  // compared too: "12a" would otherwise pass as 12. A number too large for 64 bits sets ec. "0" is
  // accepted, "01" is not.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      (digits.size() > 1 && digits[0] == '0')) {
    return std::unexpected("bad version number " + std::string(digits));
  }
  return n;
}

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]"
std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  // The build part is cut off before the dash is looked for, because it may hold dashes itself:
  // "1.2.3+a-b" has build "a-b" and no pre-release part.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = text.substr(dash + 1);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::unexpected("bad version " + std::string(text));
    auto n = version_number(text.substr(0, dot));
    if (!n) return std::unexpected(n.error());
    *parts[i] = *n;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return v;
}

// Reads four bytes, lowest first, so 28 00 00 00 in hex gives 40. The cast to unsigned char keeps
// a byte of 0x80 or more from being sign-extended over the higher bits. The caller must have
// checked that at + 3 is inside the view.
std::uint32_t le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// The first image of an icon file, which must be a 32-bit uncompressed bitmap (our icon.ico's
// small sizes are; only the 256-pixel one is PNG).
std::expected<RgbaImage, std::string> first_ico_image(std::string_view ico) {
  // 22 bytes are the 6-byte file header plus one 16-byte directory entry, which covers the reads
  // at offsets 14 and 18 below.
  if (ico.size() < 22 || le16(ico, 2) != 1 || le16(ico, 4) == 0) return std::unexpected("icon: not an icon file");
  const std::uint32_t size = le32(ico, 14), offset = le32(ico, 18);
  // Comparing size with what remains after offset avoids the sum offset + size, which could wrap
  // in 32 bits. The minimum of 40 keeps the header reads below in bounds.
  if (offset > ico.size() || size > ico.size() - offset || size < 40) return std::unexpected("icon: bad entry");
  std::string_view dib = ico.substr(offset, size);
  // An icon's bitmap header counts the colour rows and the mask rows together, so a 32-pixel image
  // stores 64. A negative height, read as unsigned, stays huge after halving and is refused by the
  // limit of 256.
  const std::uint32_t header = le32(dib, 0), width = le32(dib, 4), height = le32(dib, 8) / 2;
  if (header < 40 || le16(dib, 14) != 32 || le32(dib, 16) != 0 || width == 0 || width > 256 ||
      height == 0 || height > 256) {
    return std::unexpected("icon: first image is not a 32-bit bitmap");
  }
  const std::size_t row = std::size_t{width} * 4;
  // Only the colour rows have to be there, as the mask after them is never read. A 32 by 32 image
  // with a 40-byte header needs 40 + 128 * 32 = 4136 bytes.
  if (dib.size() < header + row * height) return std::unexpected("icon: truncated image");
  RgbaImage image{width, height, std::vector<std::uint8_t>(row * height)};
  for (std::uint32_t y = 0; y < height; ++y) {
    // Bitmaps store rows from the bottom, pixels as blue, green, red, alpha.
    const char* src = dib.data() + header + row * (height - 1 - y);
    std::uint8_t* dst = image.rgba.data() + row * y;
    for (std::uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
      dst[0] = static_cast<std::uint8_t>(src[2]);
      dst[1] = static_cast<std::uint8_t>(src[1]);
      dst[2] = static_cast<std::uint8_t>(src[0]);
      dst[3] = static_cast<std::uint8_t>(src[3]);
    }
  }
  return image;
}

std::expected<std::pair<AppConfig, PackageInfo>, std::string> read_identity(std::string_view text) {
  try {
    const Json j = Json::parse(text);
    AppConfig c;
    c.product_name = j.at("product_name").get<std::string>();
    c.version = j.at("version").get<std::string>();
    c.identifier = j.at("identifier").get<std::string>();
    c.publisher = opt_string(j, "publisher");
    c.main_binary_name = opt_string(j, "main_binary_name");
    // The key has to exist, since at throws without it, but its list must be empty; an entry there
    // is reported instead of being silently ignored.
    if (!j.at("windows").empty()) return std::unexpected(std::string("identity: windows are made in code"));
    c.csp = opt_string(j, "csp");

    auto version = parse_semver(c.version);
    if (!version) return std::unexpected(version.error());
    const Json& p = j.at("package");
    PackageInfo info{c.product_name, *version, p.at("authors").get<std::string>(),
                     p.at("description").get<std::string>(), p.at("identifier_name").get<std::string>()};
    // c is moved from only here, after info has taken its own copy of the product name.
    return std::pair{std::move(c), std::move(info)};
  } catch (const std::exception& e) {
    return std::unexpected(std::string("identity: ") + e.what());
  }
}

}  // namespace

// The three strings are passed by position, so swapping two of them would still compile.
framework::AclSettings build_acl_settings() {
  return {std::string(build::web_origin), std::string(build::second_origin), std::string(build::platform_domain)};
}

// Takes the settings as a parameter, so the same embedded rules can be built for other origins
// than the compiled-in ones.
std::expected<framework::Acl, std::string> build_acl(const framework::AclSettings& settings) {
  return framework::Acl::build(embedded::permissions_json, embedded::capabilities_json, settings);
}

std::expected<framework::AppContext, std::string> app_context() {
  auto identity = read_identity(embedded::app_config_json);
  if (!identity) return std::unexpected(identity.error());
  auto acl = build_acl(build_acl_settings());
  if (!acl) return std::unexpected(acl.error());
  auto icon = first_ico_image(embedded::window_icon_ico);
  if (!icon) return std::unexpected(icon.error());

  // From here on nothing returns an error, so the parts can be moved out of their results.
  framework::AppContext context;
  context.config = std::move(identity->first);
  context.package_info = std::move(identity->second);
  context.assets.files.emplace("/index.html", embedded::index_html);
  context.default_window_icon = std::move(*icon);
  context.acl = std::move(*acl);
  return context;
}

}  // namespace halvi::shell
