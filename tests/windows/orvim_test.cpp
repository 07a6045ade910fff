// The catalogue and update commands on Windows: downloads into a Persian temp folder, the
// installer lines through the real cmd and msiexec, the installed-programs query through the
// system's PowerShell, and the launch steps in a maker folder named in Persian.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvim/downloads.hpp"
#include "orvim/install.hpp"
#include "orvim/installed.hpp"
#include "orvim/launch.hpp"
#include "platform/process.hpp"
#include "support.hpp"

namespace halvi::orvim {
namespace {

namespace fs = std::filesystem;
using framework::Json;

std::string text_of(const std::expected<std::string, std::string>& r) { return r ? *r : r.error(); }
std::string text_of(const std::expected<void, std::string>& r) { return r ? "null" : r.error(); }

const std::wstring halvi_persian = L"\u0647\u0627\u0644\u0648\u06CC";  // هالوی

// The temp folder the system reports is one of Persian letters and a space.
class WindowsDownloads : public ::testing::Test {
 protected:
  WindowsDownloads() : temp(L"\u0645\u0648\u0642\u062A \u0645\u0646"), tmp("TMP", test::u8(temp.path())) {}

  // Points the slot at a copy of the helper, as if the page had sent it whole.
  fs::path downloaded_helper(DownloadSlot& slot, const std::string& name, const std::string& folder) {
    const fs::path file = test::from_u8(begin_download(slot, platform::temp_dir(), folder.c_str(), name, 0).value());
    fs::copy_file(test::helper_path(), file, fs::copy_options::overwrite_existing);
    (*slot.lock())->received = fs::file_size(file);
    return file;
  }

  test::TempFolder temp;
  test::ScopedEnv tmp;
};

TEST_F(WindowsDownloads, BeginChunkAndCancelInAPersianTempFolder) {
  ASSERT_EQ(platform::temp_dir(), temp.path());
  OrvimSlot slot;
  const fs::path file = temp.path() / L"halvi-orvim" / L"MySetup2.EXE";
  EXPECT_EQ(text_of(begin_download(slot, platform::temp_dir(), orvim_folder_name,
                                   "C:\\Users\\me\\Downloads\\My Setup (2).EXE", 3)),
            test::u8(file));
  EXPECT_EQ(append_chunk(slot, "QUJD").value(), 3u);
  EXPECT_EQ(test::read_file(file), "ABC");
  EXPECT_EQ(check_download(file, 3, 3), DownloadCheck::complete);
  EXPECT_EQ(text_of(cancel_download(slot)), "null");
  EXPECT_FALSE(fs::exists(file));
}

// Names from the page that the system would read as a device, or a path too long for it: the
// begin answers the system's error, nothing is written and the slot stays empty.
TEST_F(WindowsDownloads, DeviceNamesAndLongPathsFromThePageAreRefused) {
  const std::string invalid = platform::os_error_text(ERROR_INVALID_NAME);
  const std::size_t folder_length = (temp.path() / L"halvi-orvim").native().size();
  struct Case {
    std::string name, answer;
  };
  const std::vector<Case> cases = {
      {"CON.exe", invalid},
      {"nul.msi", invalid},
      {"aux .exe", invalid},  // the space is dropped, the device stays
      {"..\\COM1.exe", invalid},
      {std::string(124, 'a') + ".exe", platform::os_error_text(ERROR_FILENAME_EXCED_RANGE)},
  };
  // The 128-byte name only overflows in a deep temp folder.
  const fs::path deep = temp.path() / std::wstring(MAX_PATH - folder_length - 120, L'd');
  for (const auto& c : cases) {
    OrvimSlot slot;
    const bool is_long = c.name.size() == 128;
    EXPECT_EQ(text_of(begin_download(slot, is_long ? deep : temp.path(), orvim_folder_name, c.name, 0)), c.answer)
        << c.name;
    EXPECT_FALSE((*slot.lock())->path.has_value()) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(temp.path() / L"halvi-orvim"));
  EXPECT_TRUE(fs::is_empty(deep / L"halvi-orvim"));
}

// The update's ".exe" row: "cmd /C start "" <path> /S /UPDATE /R", not waited for.
TEST_F(WindowsDownloads, UpdateInstallerStartsThroughCmd) {
  UpdateSlot slot;
  const fs::path file = downloaded_helper(slot, "Halvi Setup.exe", update_folder_name);
  int exit_threads = 0;
  auto answer = start_update_install(slot, [&]() -> std::expected<void, std::string> {
    ++exit_threads;
    return {};
  });
  EXPECT_EQ(text_of(answer), test::u8(file));
  EXPECT_EQ(exit_threads, 1);
  const std::string ran = test::wait_for_text(file.native() + L".ran", "/S /UPDATE /R");
  EXPECT_NE(ran.find("/S /UPDATE /R"), std::string::npos) << ran;

  // ".deb" opens through "xdg-open", which Windows does not have.
  UpdateSlot deb_slot;
  downloaded_helper(deb_slot, "halvi.deb", update_folder_name);
  EXPECT_EQ(text_of(start_update_install(deb_slot, [&]() -> std::expected<void, std::string> {
              ++exit_threads;
              return {};
            })),
            "Failed to start installer: program not found");
  EXPECT_EQ(exit_threads, 1);
}

// The catalogue rows: "cmd /C start "" /wait <path> /S" answers the installer's exit code and
// ".msi" in any case goes to "msiexec /i <path> /qn"; the file is deleted afterwards.
TEST_F(WindowsDownloads, CatalogueInstallersRunThroughCmdAndMsiexec) {
  OrvimSlot slot;
  const fs::path exe = downloaded_helper(slot, "Tool Setup.exe", orvim_folder_name);
  test::ScopedEnv exit_code("HALVI_HELPER_EXIT", "2");
  auto outcome = run_installer_task(take_catalogue_download(slot).value(), "");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->exit, 2);
  EXPECT_FALSE(fs::exists(exe));
  EXPECT_NE(test::read_file(exe.native() + L".ran").find("/S"), std::string::npos);

  // A file that is no installer package: msiexec refuses it with a code of its own.
  const fs::path msi = test::from_u8(begin_download(slot, platform::temp_dir(), orvim_folder_name, "Tool.MSI", 0).value());
  ASSERT_EQ(append_chunk(slot, "bm90IGFuIG1zaQ==").value(), 10u);
  outcome = run_installer_task(take_catalogue_download(slot).value(), "");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_NE(outcome->exit, 0);
  EXPECT_FALSE(fs::exists(msi));
}

TEST(WindowsInstalled, QueryRunsThroughTheSystemPowerShell) {
  // Wine's PowerShell prints nothing for the query: an empty list, never a failure.
  EXPECT_EQ(list_installed_programs_task(), Json::array());
}

// Explorer is never started here: under Wine it may stay and hold the test's output open.
// What comes before the start runs in full: the Persian path is found, listed and chosen from.
TEST(WindowsLaunch, MakerFolderNamedInPersian) {
  test::TempFolder temp(L"pellor launch");  // no maker's name above the maker folder
  const fs::path maker = temp.path() / halvi_persian / L"\u0627\u0628\u0632\u0627\u0631";
  fs::create_directories(maker / L"only uninstaller");
  for (const wchar_t* name : {L"unins000.exe", L"Tool.exe", L"viewer.exe", L"readme.txt"})
    std::ofstream(maker / name) << "x";
  std::ofstream(maker / L"only uninstaller" / L"unins000.exe") << "x";

  fs::directory_iterator listing(maker);
  std::vector<fs::path> programs;
  while (auto candidate = next_app_exe_candidate(listing)) programs.push_back(*candidate);
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, (std::vector<fs::path>{maker / L"Tool.exe", maker / L"viewer.exe"}));

  struct Case {
    std::string path, answer;
  };
  const std::vector<Case> cases = {
      {test::u8(maker / L"only uninstaller"), "no program in this folder"},
      {"\"" + test::u8(maker / L"only uninstaller") + "\"", "no program in this folder"},
      {test::u8(maker / L"missing"), "not installed"},
      {test::u8(temp.path() / L"Tool.exe"), "not a Halvi program"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(launch_program(c.path)), c.answer) << c.path;
}

}  // namespace
}  // namespace halvi::orvim
