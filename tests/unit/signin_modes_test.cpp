// The command-line sign-in modes: their one line, its stream and the exit code, on real files,
// the in-memory credential store and a loopback platform.
#include <gtest/gtest.h>

#include <sstream>

#include "net/signin_dir.hpp"
#include "signin/side_modes.hpp"
#include "support/signin_world.hpp"

namespace halvi::signin {
namespace {

namespace fs = std::filesystem;
using Op = platform::MemoryCredentialStore::Op;

const std::string token = "refresh-token-0123456789";

// Each row runs one mode in a world of its own. arrange prepares the store, the lock or the
// switch, the mode writes to two string streams, and the checks then cover the exit code, both
// streams, the secret and the marker. A row fills either out, with code 0, or err, with code 2,
// and leaves the other stream empty.
TEST(SigninSideModes, PrintOneLineAndAnExitCode) {
  struct Case {
    const char* name;
    SigninSideMode mode;
    std::function<void(test::SigninWorld&)> arrange;
    std::string out, err;
    int code;
    // record_after means that the raw secret is still there, valid or not, so the bad record row
    // of state expects true.
    bool record_after, marker_after;
  };
  auto record = [](test::SigninWorld& w) { w.put_record("user-1", token); };
  // The dot breaks the user id rule and the one-character token is too short. State leaves such a
  // secret alone, while sign-out deletes it and still reports no record.
  auto bad_record = [](test::SigninWorld& w) { w.put_secret(R"({"v":1,"user_id":"a.b","refresh_token":"x"})"); };
  auto nothing = [](test::SigninWorld&) {};
  const std::vector<Case> cases = {
      {"state, record", SigninSideMode::state, record, "shared sign-in: signed in\n", "", 0, true, false},
      {"state, none", SigninSideMode::state, nothing, "shared sign-in: signed out\n", "", 0, false, false},
      {"state, bad record", SigninSideMode::state, bad_record, "shared sign-in: signed out\n", "", 0, true, false},
      {"state, store fails", SigninSideMode::state, [](auto& w) { w.store->set_failure(Op::read, "locked"); },
       "shared sign-in: signed out\n", "", 0, false, false},
      {"state, switched off", SigninSideMode::state,
       [&](test::SigninWorld& w) {
         record(w);
         w.switch_off();
       },
       "shared sign-in: signed in\n", "", 0, true, false},
      {"sign-out, record", SigninSideMode::sign_out, record, "shared sign-in: signed out (record removed)\n", "", 0,
       false, true},
      {"sign-out, none", SigninSideMode::sign_out, nothing, "shared sign-in: signed out (no record)\n", "", 0, false,
       true},
      {"sign-out, bad record", SigninSideMode::sign_out, bad_record, "shared sign-in: signed out (no record)\n", "", 0,
       false, true},
      {"sign-out, switched off", SigninSideMode::sign_out,
       [&](test::SigninWorld& w) {
         record(w);
         w.switch_off();
       },
       "shared sign-in: signed out (record removed)\n", "", 0, false, true},
      {"sign-out, store fails", SigninSideMode::sign_out,
       [&](test::SigninWorld& w) {
         record(w);
         // Only reads fail, and secret() still sees the entry, so the row can show that a failed
         // sign-out kept the record.
         w.store->set_failure(Op::read, "locked");
       },
       "", "shared sign-in: sign-out failed (no-vault)\n", 2, true, false},
      {"sign-out, lock held", SigninSideMode::sign_out,
       [&](test::SigninWorld& w) {
         record(w);
         w.hold_lock();
       },
       "", "shared sign-in: sign-out failed (busy)\n", 2, true, false},
  };
  for (const auto& c : cases) {
    test::SigninWorld world;
    world.platform.reply("/api/auth/logout", test::CannedReply{200, "{}"});
    c.arrange(world);
    std::ostringstream out, err;
    EXPECT_EQ(run_signin_side_mode(c.mode, world.settings(), out, err), c.code) << c.name;
    EXPECT_EQ(out.str(), c.out) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
    EXPECT_EQ(world.secret().has_value(), c.record_after) << c.name;
    EXPECT_EQ(fs::exists(world.marker()), c.marker_after) << c.name;
    // The lock file would live in this folder, so a missing folder shows that state left nothing
    // on disk.
    if (c.mode == SigninSideMode::state) EXPECT_FALSE(fs::exists(world.dir())) << c.name << ": no lock taken";
    // Rows with code 2 are left out because in the lock held row the file belongs to another
    // holder.
    if (c.code == 0 && c.mode == SigninSideMode::sign_out) EXPECT_FALSE(fs::exists(world.lock_file())) << c.name;
  }
}

}  // namespace
}  // namespace halvi::signin
