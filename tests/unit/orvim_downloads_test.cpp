// The two download slots on real files in a temporary folder: begin, chunk and cancel, the
// poisoned mark, the progress event and the folder rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orvim/downloads.hpp"
#include "orvim/install.hpp"
#include "platform/system.hpp"
#include "support/orvim_fake_app.hpp"
#include "support/files.hpp"

namespace halvi::orvim {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using test::read_file;

class Downloads : public ::testing::Test {
 protected:
  fs::path folder(const char* name = orvim_folder_name) const { return temp.path() / name; }
  DownloadState state_of(DownloadSlot& slot) { return **slot.lock(); }
  static std::string text_of(const std::expected<std::string, std::string>& r) { return r ? *r : r.error(); }
  static std::string text_of(const std::expected<std::uint64_t, std::string>& r) {
    return r ? std::to_string(*r) : r.error();
  }
  static std::string text_of(const std::expected<void, std::string>& r) { return r ? "null" : r.error(); }

  test::TempFolder temp;
  OrvimSlot slot;
};

TEST_F(Downloads, BeginCreatesThePrivateFileAndAnswersItsPath) {
  auto path = begin_download(slot, temp.path() / "deeper", orvim_folder_name, "C:\\Users\\me\\Downloads\\My Setup (2).EXE", 10);
  const fs::path expected = temp.path() / "deeper" / "halvi-orvim" / "MySetup2.EXE";
  EXPECT_EQ(path.value(), expected.string());
  EXPECT_EQ(fs::file_size(expected), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(expected.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto state = state_of(slot);
  EXPECT_EQ(state.path, expected);
  EXPECT_EQ(state.total, 10u);
  EXPECT_EQ(state.received, 0u);
}

TEST_F(Downloads, BeginChunkCancelSequence) {
  struct Step {
    std::string op, arg, answer;
    std::uint64_t received_after;
  };
  const std::string a = folder().string() + "/a.exe", b = folder().string() + "/b.msi";
  const std::vector<Step> steps = {
      {"chunk", "QQ==", "no download in progress", 0},
      {"chunk", "QQ!", "bad base64", 0},  // the data is checked before the slot
      {"cancel", "", "null", 0},
      {"begin", "setup.exe/", "bad installer name", 0},
      {"begin", "notes.txt", "unsupported installer kind", 0},
      {"begin", "a.exe", a, 0},
      {"chunk", "QUI=", "2", 2},
      {"chunk", "", "2", 2},
      {"chunk", "Q", "2", 2},
      {"chunk", "Qw!!", "bad base64", 2},
      {"chunk", "Qw", "3", 3},
      {"begin", "../a.exe", a, 0},  // same name: the file is emptied
      {"chunk", "QUJD", "3", 3},
      {"chunk", "REVG", "6", 6},  // received may pass total: not checked
      {"begin", "b.msi", b, 0},   // taken over: a.exe stays behind
      {"chunk", "eHl6", "3", 3},
      {"cancel", "", "null", 0},
      {"chunk", "QQ==", "no download in progress", 0},
      {"cancel", "", "null", 0},
  };
  for (const auto& s : steps) {
    std::string answer;
    if (s.op == "begin") answer = text_of(begin_download(slot, temp.path(), orvim_folder_name, s.arg, 4));
    if (s.op == "chunk") answer = text_of(append_chunk(slot, s.arg));
    if (s.op == "cancel") answer = text_of(cancel_download(slot));
    EXPECT_EQ(answer, s.answer) << s.op << " " << s.arg;
    EXPECT_EQ(state_of(slot).received, s.received_after) << s.op << " " << s.arg;
  }
  EXPECT_EQ(read_file(a), "ABCDEF");
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(state_of(slot).total, 0u);
  EXPECT_FALSE(state_of(slot).path.has_value());
}

TEST_F(Downloads, FileDeletedUnderARunningDownload) {
  const auto path = begin_download(slot, temp.path(), orvim_folder_name, "a.deb", 0).value();
  ASSERT_EQ(append_chunk(slot, "QUJD").value(), 3u);
  fs::remove(path);
  EXPECT_EQ(append_chunk(slot, "QUJD").error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(path));  // not created again
  auto state = state_of(slot);
  EXPECT_EQ(state.path, fs::path(path));
  EXPECT_EQ(state.received, 3u);
}

TEST_F(Downloads, PoisonedSlotAnswersStatePoisonedForEverythingAfter) {
  UpdateSlot other;
  ASSERT_TRUE(begin_download(slot, temp.path(), orvim_folder_name, "a.exe", 0).has_value());
  ASSERT_TRUE(begin_download(other, temp.path(), update_folder_name, "u.exe", 0).has_value());
  try {
    auto held = slot.lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(begin_download(slot, temp.path(), orvim_folder_name, "c.exe", 0).error(), "state poisoned");
    EXPECT_EQ(append_chunk(slot, "QQ==").error(), "state poisoned");
    EXPECT_EQ(cancel_download(slot).error(), "state poisoned");
    EXPECT_EQ(take_catalogue_download(slot).error(), "state poisoned");
    EXPECT_EQ(start_update_install(slot, [] { return std::expected<void, std::string>{}; }).error(), "state poisoned");
    EXPECT_EQ(append_chunk(slot, "!").error(), "bad base64");  // decoded before the slot is looked at
  }
  EXPECT_TRUE(fs::exists(folder() / "c.exe"));  // the begin made its empty file before the lock
  EXPECT_EQ(append_chunk(other, "QQ==").value(), 1u);  // the other slot is not affected
  // A guard that is left normally does not poison.
  { auto held = other.lock(); }
  EXPECT_EQ(append_chunk(other, "QQ==").value(), 2u);
}

TEST_F(Downloads, ProgressOfTheUpdateSlot) {
  UpdateSlot update;
  std::vector<UpdateProgress> seen;
  auto sink = [&](const UpdateProgress& p) { seen.push_back(p); };
  ASSERT_TRUE(begin_download(update, temp.path(), update_folder_name, "u.exe", 8).has_value());
  for (const char* data : {"QQ==", "", "QUI=", "!", "QUJDREVGR0g="}) (void)append_chunk(update, data, sink);
  ASSERT_TRUE(begin_download(update, temp.path(), update_folder_name, "u.exe", 0).has_value());
  (void)append_chunk(update, "QQ==", sink);
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, int>> expected = {
      {1, 8, 13}, {1, 8, 13}, {3, 8, 38}, {11, 8, 100}, {1, 0, -1}};
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].received, std::get<0>(expected[i]));
    EXPECT_EQ(seen[i].total, std::get<1>(expected[i]));
    EXPECT_EQ(seen[i].percent, std::get<2>(expected[i]));
  }
}

TEST_F(Downloads, FoldersAndFilesThatAreNotOursAreRefused) {
  test::TempFolder elsewhere;
  // A link planted in place of the folder.
  fs::create_directory_symlink(elsewhere.path(), folder());
  EXPECT_EQ(begin_download(slot, temp.path(), orvim_folder_name, "a.exe", 0).error(),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  fs::remove(folder());

  // Another user's folder.
  fs::create_directory(folder());
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder().c_str(), 4321, 4321), 0);
    EXPECT_EQ(begin_download(slot, temp.path(), orvim_folder_name, "a.exe", 0).error(),
              "Operation not permitted (os error 1)");
    ASSERT_EQ(::chown(folder().c_str(), 0, 0), 0);
  }

  // An own folder open to others is closed; a link in place of the file is not followed.
  fs::permissions(folder(), fs::perms::all);
  const auto victim = test::write_file(elsewhere.path() / "victim", "keep");
  fs::create_symlink(victim, folder() / "a.exe");
  EXPECT_EQ(begin_download(slot, temp.path(), orvim_folder_name, "a.exe", 0).error(),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_FALSE(state_of(slot).path.has_value());
}

// The command entry points read their arguments and the managed slots from the call.
class DownloadCommands : public Downloads {
 protected:
  void SetUp() override {
    old_tmpdir = platform::get_env("TMPDIR");
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    app.manage(std::make_shared<UpdateSlot>());
    app.manage(std::make_shared<OrvimSlot>());
  }
  void TearDown() override {
    if (old_tmpdir)
      ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  test::Answer call(void (*command)(framework::Invocation&), const std::string& name, Json payload,
                    framework::App* on = nullptr) {
    test::ReplyProbe probe;
    auto inv = test::make_invocation(name, std::move(payload), on ? on : &app, probe);
    command(inv);
    return probe.wait().value();
  }

  std::optional<std::string> old_tmpdir;
  test::OrvimFakeApp app;
};

TEST_F(DownloadCommands, AnswersAndEvents) {
  auto begun = call(halvi_update_begin, "halvi_update_begin", {{"filename", "Pellor Setup.exe"}, {"total", 4}});
  EXPECT_TRUE(begun.ok);
  EXPECT_EQ(begun.value, (temp.path() / "halvi-update" / "PellorSetup.exe").string());
  EXPECT_EQ(call(halvi_update_chunk, "halvi_update_chunk", {{"data", "QUI="}}).value, 2);
  EXPECT_EQ(call(halvi_update_chunk, "halvi_update_chunk", {{"data", ""}}).value, 2);

  auto other = call(halvi_orvim_begin, "halvi_orvim_begin", {{"filename", "tool.msi"}, {"total", nullptr}});
  EXPECT_EQ(other.value, (temp.path() / "halvi-orvim" / "tool.msi").string());
  EXPECT_EQ(call(halvi_orvim_chunk, "halvi_orvim_chunk", {{"data", "QUJD"}}).value, 3);
  EXPECT_EQ(call(halvi_orvim_cancel, "halvi_orvim_cancel", Json::object()).value, nullptr);
  EXPECT_EQ(call(halvi_orvim_chunk, "halvi_orvim_chunk", {{"data", "QUJD"}}).error(), "no download in progress");

  // Only the update slot's chunks send the event, one per successful chunk.
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "halvi://update-progress");
  for (const auto& e : events) EXPECT_EQ(Json::parse(e.payload), Json({{"received", 2}, {"total", 4}, {"percent", 50}}));
}

TEST_F(DownloadCommands, ArgumentErrorsComeFirst) {
  struct Case {
    void (*command)(framework::Invocation&);
    std::string name;
    Json payload;
    std::string key;
  };
  const std::vector<Case> cases = {
      {halvi_update_begin, "halvi_update_begin", {{"total", 3}}, "filename"},
      {halvi_orvim_begin, "halvi_orvim_begin", {{"filename", 7}}, "filename"},
      {halvi_orvim_begin, "halvi_orvim_begin", {{"filename", "a.exe"}, {"total", -1}}, "total"},
      {halvi_orvim_begin, "halvi_orvim_begin", {{"filename", "a.exe"}, {"total", "5"}}, "total"},
      {halvi_orvim_begin, "halvi_orvim_begin", {{"filename", "a.exe"}, {"total", 1.5}}, "total"},
      {halvi_update_chunk, "halvi_update_chunk", Json::object(), "data"},
      {halvi_orvim_chunk, "halvi_orvim_chunk", {{"data", nullptr}}, "data"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.name, c.payload);
    EXPECT_FALSE(answer.ok) << c.name << " " << c.payload.dump();
    EXPECT_NE(answer.error().find(c.key), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find(c.name), std::string::npos) << answer.error();
  }
  EXPECT_FALSE(fs::exists(folder()));
  // A slot that was never registered is the argument error of the state.
  test::OrvimFakeApp bare;
  auto answer = call(halvi_orvim_cancel, "halvi_orvim_cancel", Json::object(), &bare);
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.error().find("slot"), std::string::npos);
}

}  // namespace
}  // namespace halvi::orvim
