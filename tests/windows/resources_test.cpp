// The program file's resources, read back from a built program the way the system reads them:
// version block, icon group and manifest. The helper program is linked with the shell's
// resource script, so it carries exactly what halvi-pellor.exe carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "embedded/test_icon_ico.hpp"
#include "support.hpp"

namespace halvi::test {
namespace {

// The helper's file opened for its resources only: nothing of it runs.
class ResourceFile {
 public:
  ResourceFile()
      : module_(::LoadLibraryExW(helper_path().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (module_) ::FreeLibrary(module_);
  }
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  HMODULE module() const { return module_; }

  // The resource's bytes, or nothing when the file has no such resource.
  std::string_view bytes(WORD id, LPCWSTR type) const {
    HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module_, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data) return {};
    return {static_cast<const char*>(data), ::SizeofResource(module_, found)};
  }

 private:
  HMODULE module_;
};

std::uint16_t u16_at(std::string_view b, std::size_t at) {
  std::uint16_t v = 0;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

std::uint32_t u32_at(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

std::vector<char> version_block() {
  const std::wstring path = helper_path().wstring();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<char> block(size);
  if (size == 0 || !::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) block.clear();
  return block;
}

TEST(ProgramFileResources, VersionStringsInTheLanguageNeutralUnicodeTable) {
  auto block = version_block();
  ASSERT_FALSE(block.empty()) << ::GetLastError();

  struct Case {
    const wchar_t* key;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {L"FileDescription", L"Halvi-pellor"}, {L"ProductName", L"Halvi-pellor"},
      {L"FileVersion", L"1.0.0"},            {L"ProductVersion", L"1.0.0"},
      {L"CompanyName", L"Halvi"},            {L"LegalCopyright", L"\u00a9 Halvi"},
  };
  for (const auto& c : cases) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + c.key;
    void* value = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), &value, &chars)) << c.key;
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), c.expected) << c.key;
  }

  // The translation names that one table: language 0 (neutral), code page 1200 (Unicode).
  void* value = nullptr;
  UINT bytes = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &bytes));
  ASSERT_EQ(bytes, 4u);
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 1200);
}

TEST(ProgramFileResources, FixedVersionIsOneZeroZeroZero) {
  auto block = version_block();
  ASSERT_FALSE(block.empty());
  void* value = nullptr;
  UINT bytes = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", &value, &bytes));
  ASSERT_EQ(bytes, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// Group 32512 lists the seven images of icon.ico, in its order and with its bytes: six 32-bit
// images and the 256-pixel one as PNG (a directory entry of width 0 means 256).
TEST(ProgramFileResources, IconGroupHoldsTheSevenImagesOfTheIcon) {
  ResourceFile file;
  ASSERT_NE(file.module(), nullptr);
  const std::string_view group = file.bytes(32512, RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u) << "no icon group 32512";
  const std::string_view ico = embedded::test_icon_ico;

  struct Image {
    int pixels;
    bool png;
  };
  const std::vector<Image> expected = {{16, false}, {24, false}, {32, false},  {48, false},
                                       {64, false}, {128, false}, {256, true}};
  EXPECT_EQ(u16_at(group, 2), 1);  // icons, not cursors
  ASSERT_EQ(u16_at(group, 4), expected.size());
  ASSERT_EQ(u16_at(ico, 4), expected.size());
  ASSERT_EQ(group.size(), 6 + 14 * expected.size());

  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].pixels);
    const std::size_t entry = 6 + 14 * i;  // width, height, colours, 0, planes, bits, size, id
    const std::size_t ico_entry = 6 + 16 * i;  // the same, with a file offset in place of the id
    const int side = static_cast<std::uint8_t>(group[entry]);
    EXPECT_EQ(side == 0 ? 256 : side, expected[i].pixels);
    EXPECT_EQ(group.substr(entry, 12), ico.substr(ico_entry, 12));
    EXPECT_EQ(u16_at(group, entry + 6), 32);

    const std::string_view image = file.bytes(u16_at(group, entry + 12), RT_ICON);
    const std::string_view from_ico = ico.substr(u32_at(ico, ico_entry + 12), u32_at(ico, ico_entry + 8));
    ASSERT_EQ(image.size(), u32_at(group, entry + 8));
    EXPECT_TRUE(image == from_ico) << "image bytes differ from icon.ico";

    if (expected[i].png) {
      ASSERT_GE(image.size(), 24u);
      EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
      EXPECT_EQ(_byteswap_ulong(u32_at(image, 16)), 256u);  // IHDR width, big-endian
    } else {
      ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
      BITMAPINFOHEADER header;
      std::memcpy(&header, image.data(), sizeof header);
      EXPECT_EQ(header.biWidth, expected[i].pixels);
      EXPECT_EQ(header.biHeight, 2 * expected[i].pixels);  // colour rows, then the mask's
      EXPECT_EQ(header.biBitCount, 32);
    }
  }
}

// Manifest 1 asks for version 6 of the common controls, and the system's loader accepts it.
TEST(ProgramFileResources, ManifestDependsOnCommonControlsSix) {
  ResourceFile file;
  ASSERT_NE(file.module(), nullptr);
  const std::string manifest(file.bytes(1, RT_MANIFEST));
  ASSERT_FALSE(manifest.empty()) << "no manifest 1";

  const auto dependency = manifest.find("<dependentAssembly>");
  ASSERT_NE(dependency, std::string::npos);
  const auto identity = manifest.find("<assemblyIdentity", dependency);
  ASSERT_NE(identity, std::string::npos);
  const std::string element = manifest.substr(identity, manifest.find("/>", identity) - identity);
  for (const char* attribute :
       {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "publicKeyToken=\"6595b64144ccf1df\""}) {
    EXPECT_NE(element.find(attribute), std::string::npos) << attribute;
  }

  const std::wstring path = helper_path().wstring();
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE context = ::CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << ::GetLastError();
  ::ReleaseActCtx(context);
}

}  // namespace
}  // namespace halvi::test
