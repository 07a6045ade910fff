// Private folders and their files on Windows: what is refused (reparse points, another user's
// folder, device names, trailing dots and spaces, long paths), that nothing outside the folder
// is touched, and UTF-8 paths through the one conversion, in Persian, Chinese and accented
// folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/windows/file_rules.hpp"
#include "support.hpp"

namespace halvi::platform {
namespace {

namespace fs = std::filesystem;

std::string error_of(const std::expected<void, std::string>& r) { return r ? "ok" : r.error(); }
std::string error_of(const std::expected<fs::path, std::string>& r) { return r ? "ok" : r.error(); }

// What the fixture planted on the host (tests/windows/plant-links.sh).
fs::path planted() {
  auto dir = get_env("HALVI_TEST_PLANTED");
  return dir ? path_from_utf8(*dir) : fs::path();
}

TEST(FileRules, DeviceNames) {
  struct Case {
    std::wstring name;
    bool device;
  };
  const std::vector<Case> cases = {
      {L"CON", true},         {L"nul", true},          {L"NUL.exe", true},     {L"nul .txt", true},
      {L"Aux.msi", true},     {L"prn", true},          {L"COM1.exe", true},    {L"lpt9.msi", true},
      {L"COM0", true},        {L"com\u00B9.exe", true}, {L"LPT\u00B3", true},  {L"conin$", true},
      {L"CONOUT$.exe", true}, {L"console.exe", false}, {L"nula.exe", false},   {L"COM10.exe", false},
      {L"xnul.exe", false},   {L"setup.exe", false},   {L"com.exe", false},    {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::is_device_name(c.name), c.device) << test::u8(c.name);
}

TEST(FileRules, PathsFoldersAndOpenedFiles) {
  const fs::path folder = L"C:\\Users\\me\\AppData\\Local\\Temp\\halvi-orvim";
  struct PathCase {
    fs::path path;
    DWORD refusal;
  };
  const std::vector<PathCase> paths = {
      {folder / L"setup.exe", ERROR_SUCCESS},
      {folder / L"nul.exe", ERROR_INVALID_NAME},
      {folder / L"CON", ERROR_INVALID_NAME},
      {folder / L"setup.exe.", ERROR_INVALID_NAME},
      {folder / L"setup.exe ", ERROR_INVALID_NAME},
      {folder / (std::wstring(MAX_PATH - folder.native().size() - 1 - 4, L'a') + L".exe"), ERROR_FILENAME_EXCED_RANGE},
      {folder / (std::wstring(MAX_PATH - folder.native().size() - 2 - 4, L'a') + L".exe"), ERROR_SUCCESS},
      {folder / L"", ERROR_INVALID_NAME},
  };
  for (const auto& c : paths) EXPECT_EQ(windows::file_path_refusal(c.path), c.refusal) << test::u8(c.path);

  EXPECT_EQ(windows::folder_refusal(FILE_ATTRIBUTE_DIRECTORY, true), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(windows::folder_refusal(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, true),
            DWORD(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_EQ(windows::folder_refusal(FILE_ATTRIBUTE_DIRECTORY, false), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(windows::folder_refusal(FILE_ATTRIBUTE_ARCHIVE, true), DWORD(ERROR_DIRECTORY));

  EXPECT_EQ(windows::file_refusal(FILE_TYPE_DISK, FILE_ATTRIBUTE_ARCHIVE), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(windows::file_refusal(FILE_TYPE_CHAR, 0), DWORD(ERROR_INVALID_NAME));  // a device
  EXPECT_EQ(windows::file_refusal(FILE_TYPE_DISK, FILE_ATTRIBUTE_REPARSE_POINT), DWORD(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_EQ(windows::file_refusal(FILE_TYPE_DISK, FILE_ATTRIBUTE_DIRECTORY), DWORD(ERROR_DIRECTORY));
}

TEST(PathText, OneConversionEachWay) {
  struct Case {
    std::string text;
    std::wstring wide;
  };
  const std::vector<Case> cases = {
      {"C:\\\xD9\x87\xD8\xA7\xD9\x84\xD9\x88\xDB\x8C\\p.exe", L"C:\\\u0647\u0627\u0644\u0648\u06CC\\p.exe"},  // هالوی
      {"C:\\\xE8\xB7\xAF\xE5\xBE\x84", L"C:\\\u8DEF\u5F84"},                                                  // 路径
      {"C:\\Programme\\\xC3\xBC" "ber", L"C:\\Programme\\\u00FCber"},
      {"C:\\\xF0\x9F\x98\x80", L"C:\\\xD83D\xDE00"},
      {"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_from_utf8(c.text).native(), c.wide) << c.text;
    EXPECT_EQ(path_to_utf8(fs::path(c.wide)), c.text) << c.text;
  }
  // What has no counterpart becomes U+FFFD, never another file's name.
  EXPECT_EQ(path_from_utf8("a\xFF" "b").native(), L"a\uFFFDb");
  EXPECT_EQ(path_to_utf8(fs::path(L"a\xD800z")), "a\xEF\xBF\xBDz");
}

class PrivateFiles : public ::testing::Test {
 protected:
  // A temp folder of Persian and Chinese letters, as the system reports it.
  PrivateFiles() : temp(L"\u0645\u0648\u0642\u062A \u8DEF\u5F84") {
    old_tmp = get_env("TMP");
    EXPECT_TRUE(set_env("TMP", path_to_utf8(temp.path())));
  }
  ~PrivateFiles() override { (void)set_env("TMP", old_tmp.value_or("")); }

  test::TempFolder temp;
  std::optional<std::string> old_tmp;
};

TEST_F(PrivateFiles, FolderAndFilesInANonAsciiTempFolder) {
  ASSERT_EQ(temp_dir(), temp.path());
  const fs::path parent = temp_dir() / L"deeper \u00FCn\u00EF";
  auto folder = prepare_private_folder(parent, "halvi-orvim");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, parent / L"halvi-orvim");
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(prepare_private_folder(parent, "halvi-orvim").value(), *folder);  // an own folder is accepted

  const fs::path file = *folder / L"MySetup2.EXE";
  ASSERT_EQ(error_of(create_empty_file(file)), "ok");
  ASSERT_EQ(error_of(append_to_file(file, "ABC")), "ok");
  ASSERT_EQ(error_of(append_to_file(file, "")), "ok");
  ASSERT_EQ(error_of(append_to_file(file, std::string(3 << 20, 'x'))), "ok");
  EXPECT_EQ(regular_file_size(file), 3u + (3u << 20));
  EXPECT_EQ(test::read_file(file).substr(0, 4), "ABCx");
  EXPECT_EQ(error_of(make_owner_executable(file)), "ok");
  ASSERT_EQ(error_of(create_empty_file(file)), "ok");  // emptied when present
  EXPECT_EQ(regular_file_size(file), 0u);
  EXPECT_EQ(regular_file_size(*folder), std::nullopt);  // a folder has no download size

  delete_file(file);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(append_to_file(file, "A").error(), os_error_text(ERROR_FILE_NOT_FOUND));  // not created again
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(regular_file_size(file), std::nullopt);
  delete_file(file);  // already gone: ignored
  delete_file(*folder);  // a folder is no file to delete
  EXPECT_TRUE(fs::is_directory(*folder));

  // A file in place of the folder.
  test::TempFolder other;
  std::ofstream(other.path() / L"halvi-update") << "x";
  EXPECT_EQ(error_of(prepare_private_folder(other.path(), "halvi-update")), os_error_text(ERROR_DIRECTORY));
}

// Names that the system would read as a device or as another file: nothing is created, and
// nothing reaches a device.
TEST_F(PrivateFiles, DeviceNamesTrailingDotsAndLongPathsAreRefused) {
  const fs::path folder = prepare_private_folder(temp.path(), "halvi-orvim").value();
  struct Case {
    std::wstring name;
    DWORD error;
  };
  const std::size_t room = MAX_PATH - folder.native().size() - 1;
  const std::vector<Case> cases = {
      {L"nul.exe", ERROR_INVALID_NAME},  {L"CON", ERROR_INVALID_NAME},         {L"COM1.msi", ERROR_INVALID_NAME},
      {L"lpt1.exe", ERROR_INVALID_NAME}, {L"Aux.exe", ERROR_INVALID_NAME},     {L"setup.exe.", ERROR_INVALID_NAME},
      {L"setup.exe ", ERROR_INVALID_NAME}, {L"setup.exe. .", ERROR_INVALID_NAME},
      {std::wstring(room - 4, L'a') + L".exe", ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    const fs::path file = folder / c.name;
    EXPECT_EQ(error_of(create_empty_file(file)), os_error_text(static_cast<int>(c.error))) << test::u8(c.name);
    EXPECT_EQ(error_of(append_to_file(file, "A")), os_error_text(static_cast<int>(c.error))) << test::u8(c.name);
    EXPECT_EQ(regular_file_size(file), std::nullopt) << test::u8(c.name);
  }
  EXPECT_TRUE(fs::is_empty(folder));
  const fs::path longest = folder / (std::wstring(room - 5, L'a') + L".exe");
  EXPECT_EQ(error_of(create_empty_file(longest)), "ok");
}

// A link and another user's folder, planted on the host by the fixture. (Wine shows a link to a
// folder as a reparse point, but a link to a file as that file: the file case is held by the
// rules above, on what Windows reports for the handle.)
TEST(PlantedFolders, ReparsePointsAndForeignOwnersAreRefused) {
  const fs::path dir = planted();
  if (dir.empty()) GTEST_SKIP() << "runs with the planted folders of the ctest fixture";
  const std::string reparse = os_error_text(ERROR_CANT_RESOLVE_FILENAME);

  // A link in place of the folder: refused, nothing written where it points.
  EXPECT_EQ(error_of(prepare_private_folder(dir / L"link-folder", "halvi-orvim")), reparse);
  EXPECT_EQ(test::read_file(dir / L"elsewhere" / L"victim"), "keep");

  if (!fs::exists(dir / L"foreign-owner")) GTEST_SKIP() << "another owner needs a fixture run as root";
  EXPECT_EQ(error_of(prepare_private_folder(dir / L"foreign", "halvi-orvim")), os_error_text(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace halvi::platform
