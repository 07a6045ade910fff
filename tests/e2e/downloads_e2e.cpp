// The shell's own update in the real program: the panel page hands a download to the shell in
// base64 chunks, hears the progress events, and starts the update installer, after which the
// shell ends by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "command_page.hpp"
#include "fake_platform.hpp"
#include "shell_process.hpp"

namespace halvi::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string panel_path = "/app/pellor";
// Not a multiple of chunk_size, so the page sends two full chunks and a last one of 1 MiB, which
// covers the short final chunk too. The expected totals and percentages in the test are worked out
// from these two sizes and must change with them.
constexpr std::uint32_t update_size = 5 * 1048576;
constexpr std::uint32_t chunk_size = 2 * 1048576;

// The bytes of the test download; the page computes the same.
const char* const byte_at_js = "function byteAt(i) { return ((i * 131) ^ (i >>> 11)) & 255; }";
// Must stay in step with byteAt in the page. The largest product, 5242879 * 131, is below 2^31, so
// the page's signed 32-bit operators and the unsigned ones here agree. The shifted term alters the
// pattern every 2048 bytes: byte 0 is 0, byte 2048 is 1.
std::string expected_bytes(std::uint32_t size) {
  std::string bytes(size, '\0');
  for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i * 131) ^ (i >> 11)) & 255);
  return bytes;
}

// Page code: base64(from, to) of the test bytes, built 32 KiB at a time.
std::string base64_js() {
  // fromCharCode.apply passes each byte as an argument, so the pieces keep the argument count
  // bounded. They are joined before btoa because 32768 is not divisible by 3: encoding each piece
  // alone would put padding in the middle of the text.
  return std::string(byte_at_js) + R"(
function base64(from, to) {
  const pieces = [];
  for (let at = from; at < to; at += 32768) {
    const b = new Uint8Array(Math.min(32768, to - at));
    for (let k = 0; k < b.length; k++) b[k] = byteAt(at + k);
    pieces.push(String.fromCharCode.apply(null, b));
  }
  return btoa(pieces.join(""));
}
)";
}

class SelfUpdate : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    fs::create_directories(temp);
    // Puts the download under this shell's own home, where the tests look for it. It has to be set
    // before the shell starts, as a running process keeps its environment.
    shell.set_env("TMPDIR", temp.string());
  }
  // The page is served before the start because the main window loads the panel address at once. A
  // failed ASSERT leaves only this helper, and the test body goes on to its report call.
  void start_on_panel(const std::string& body) {
    platform.set_page(panel_path, command_page(base64_js() + body));
    ASSERT_TRUE(shell.start()) << shell.stderr_text();
  }
  // The initializer may use shell because the base class is constructed first.
  fs::path temp = shell.home() / "tmp";
};

TEST_F(SelfUpdate, ChunkedDownloadWithProgressThenTheInstallerAndTheExit) {
  shell.add_program("xdg-open", "printf '%s\\n' \"$@\" > \"$HOME/xdg-open-args\"");
  // The page listens before it begins, so no progress event is missed. Each chunk is awaited
  // before the next is sent, and the events are waited for separately since they may arrive after
  // the answers.
  start_on_panel(R"(
const events = [];
const listened = await window.__HALVI_SHELL__.event.listen("halvi://update-progress",
    e => events.push({keys: Object.keys(e.payload), payload: e.payload})).then(() => true, e => String(e));
const size = )" + std::to_string(update_size) + ", chunk = " + std::to_string(chunk_size) + R"(;
const begin = await call("halvi_update_begin", {filename: "../Halvi Pellor_2.0.1.deb", total: size});
const chunks = [];
for (let at = 0; at < size; at += chunk) chunks.push(await call("halvi_update_chunk", {data: base64(at, Math.min(size, at + chunk))}));
await until(() => events.length >= chunks.length, 10000);
await hvReport({kind: "download", listened, begin, chunks, events});
await hvReport({kind: "installing"});
hvReport({kind: "install", answer: await call("halvi_update_install")});
)");
  auto download = report("download");
  ASSERT_FALSE(download.is_null());
  EXPECT_EQ(download["listened"], true);
  // The name sent has a parent directory and a space; the expected file has neither and stays
  // inside the update directory.
  const fs::path file = temp / "halvi-update" / "HalviPellor_2.0.1.deb";
  EXPECT_EQ(download["begin"], (nlohmann::json{{"ok", true}, {"value", file.string()}}));
  std::vector<std::uint64_t> received;
  // A refused chunk has no value and counts as 0, so the comparison below fails and prints the
  // answers.
  for (const auto& c : download["chunks"]) received.push_back(c.value("value", std::uint64_t{0}));
  EXPECT_EQ(received, (std::vector<std::uint64_t>{2097152, 4194304, 5242880})) << download["chunks"].dump();
  struct Progress {
    std::uint64_t received;
    int percent;
  };
  // Running totals against the full size: 2097152 of 5242880 is 40 percent.
  const std::vector<Progress> progress = {{2097152, 40}, {4194304, 80}, {5242880, 100}};
  ASSERT_EQ(download["events"].size(), progress.size()) << download["events"].dump();
  for (std::size_t i = 0; i < progress.size(); ++i) {
    const auto& event = download["events"][i];
    // The keys are compared as an array because JSON object equality ignores their order.
    EXPECT_EQ(event["keys"], (nlohmann::json{"received", "total", "percent"})) << event.dump();
    EXPECT_EQ(event["payload"], (nlohmann::json{{"received", progress[i].received},
                                                {"total", update_size},
                                                {"percent", progress[i].percent}}))
        << event.dump();
  }
  auto written = read_file(file);
  ASSERT_TRUE(written) << file;
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(*written == expected_bytes(update_size)) << "the bytes on disk differ (" << written->size() << " bytes)";

  // The installer is started and the shell ends with code 0 about 0.9 s later.
  ASSERT_FALSE(report("installing").is_null());
  const auto asked = Clock::now();  // the page asks for the install only after this report was taken
  auto install = report("install");
  EXPECT_EQ(install["answer"], (nlohmann::json{{"ok", true}, {"value", file.string()}}));
  auto code = shell.wait_exit(10s);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  ASSERT_TRUE(code) << "the shell did not end after the update started\n" << shell.stderr_text();
  EXPECT_EQ(*code, 0) << shell.stderr_text();
  // The clock may start slightly after the page's call, which shortens the measured time, so the
  // lower bound sits 50 ms under the delay.
  EXPECT_GE(elapsed.count(), 850) << "ended before the 0.9 s delay";
  EXPECT_LE(elapsed.count(), 3000);
  RecordProperty("exit_after_install_ms", static_cast<int>(elapsed.count()));
  auto args = wait_for_file(shell.home() / "xdg-open-args", [](const std::string& t) { return !t.empty(); });
  // The fake opener prints one argument per line, so this also proves that the path was the sole
  // argument.
  EXPECT_EQ(args, file.string() + "\n");
}

TEST_F(SelfUpdate, WithoutTheOpenerTheShellAnswersAndKeepsRunning) {
  shell.set_env("PATH", shell.bin().string());  // nothing else: surely no xdg-open
  start_on_panel(R"(
const begin = await call("halvi_update_begin", {filename: "halvi.deb"});
const chunk = await call("halvi_update_chunk", {data: "QUJD"});
const first = await call("halvi_update_install");
const again = await call("halvi_update_install");  // the slot is left as it was
hvReport({kind: "install", begin, chunk, first, again});
)");
  auto install = report("install");
  ASSERT_FALSE(install.is_null());
  EXPECT_EQ(install["begin"]["ok"], true) << install.dump();
  // Four base64 characters without padding carry three bytes.
  EXPECT_EQ(install["chunk"], (nlohmann::json{{"ok", true}, {"value", 3}}));
  const nlohmann::json refused = {{"ok", false}, {"error", "Failed to start installer: program not found"}};
  EXPECT_EQ(install["first"], refused);
  EXPECT_EQ(install["again"], refused);
  // Well past the exit delay of a started update, the shell is still there.
  EXPECT_EQ(shell.wait_exit(2s), std::nullopt) << shell.stderr_text();
}

}  // namespace
}  // namespace halvi::e2e
