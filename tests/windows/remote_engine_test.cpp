// The remote-desktop engine on Windows: found under "ProgramW6432" in a Persian folder through
// the process's own environment, run hidden, its report read; the elevated runs go through the
// system's PowerShell.
#include <gtest/gtest.h>

#include <string>

#include "remote/commands.hpp"
#include "remote/engine.hpp"
#include "support.hpp"

namespace halvi::remote {
namespace {

namespace fs = std::filesystem;
using framework::Json;

TEST(WindowsEngine, FoundUnderProgramW6432AndItsReportRead) {
  test::TempFolder temp(L"\u0628\u0631\u0646\u0627\u0645\u0647 \u0647\u0627");
  const fs::path w6432 = temp.path() / L"w6432", program_files = temp.path() / L"pf";
  const fs::path engine = w6432 / L"HalviRemoteDesktop" / L"HalviRemoteDesktop.exe";
  fs::create_directories(engine.parent_path());
  fs::create_directories(program_files / L"HalviRemoteDesktop" / L"HalviRemoteDesktop.exe");  // a folder is passed over
  fs::copy_file(test::helper_path(), engine);
  test::ScopedEnv pf("ProgramFiles", test::u8(program_files));
  test::ScopedEnv pw("ProgramW6432", test::u8(w6432));

  RemoteDesktopEnv env{"https://app.halvi.example/app/remote-desktop?standalone=1", engine_search_of_this_process()};
  EXPECT_EQ(find_engine_exe(env.search), engine);

  EXPECT_EQ(rd_info(env).value(), Json({{"service", true}, {"id", 42}, {"installed", true}}));
  EXPECT_NE(test::read_file(engine.native() + L".ran").find("--halvi-info"), std::string::npos);
  ASSERT_TRUE(rd_new_password(env).has_value());
  EXPECT_NE(test::read_file(engine.native() + L".ran").find("--halvi-new-password"), std::string::npos);
  // Wine's PowerShell starts nothing elevated; what counts is that it was started.
  EXPECT_TRUE(rd_start(env).has_value());
  EXPECT_TRUE(rd_set_password(env, "pass word\u2019 1").has_value());
}

}  // namespace
}  // namespace halvi::remote
