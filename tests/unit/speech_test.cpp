// The speech commands against fake "which" and "spd-say" programs on PATH. The fake spd-say
// appends one record per run (its argument vector) to a log, so the order of the cancels and
// the speech can be read back.
#include "main/speech.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/system.hpp"
#include "support/process_fake_programs.hpp"

namespace {

using halvi::framework::Invocation;
using halvi::framework::Json;
using halvi::framework::Reply;
using halvi::test::FakePrograms;
using Args = std::vector<std::string>;

struct Answer {
  bool ok = false;
  Json value;
};

// Runs one page command on a JSON payload and answers what it settled with.
template <class Command>
Answer call(Command command, const std::string& name, Json payload = Json::object()) {
  Answer answer;
  Invocation inv;
  inv.command = name;
  inv.payload = std::move(payload);
  inv.reply = Reply([&](bool ok, Json value) { answer = {ok, std::move(value)}; });
  command(inv);
  return answer;
}

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_log = (m_fakes.folder() / "spd-say.log").string();
    // One write per run, fields ended by 0x1F and records by 0x1E, so runs never interleave.
    add_spd_say();
  }

  // The fake spd-say, running `after_record` once it has recorded its run.
  void add_spd_say(const std::string& after_record = "") {
    m_fakes.add_script("spd-say",
                       "rec=''\n"
                       "for a in \"$@\"; do rec=\"$rec$a\x1f\"; done\n"
                       "printf '%s\\036' \"$rec\" >> '" + m_log + "'\n" + after_record);
  }

  void add_which() { m_fakes.add("which", 0); }

  std::vector<Args> records() const {
    std::vector<Args> out;
    Args current;
    std::string field;
    for (char c : halvi::test::read_file(m_log)) {
      if (c == '\x1f') {
        current.push_back(field);
        field.clear();
      } else if (c == '\x1e') {
        out.push_back(current);
        current.clear();
      } else {
        field += c;
      }
    }
    return out;
  }

  // The speech itself is started without waiting: wait for its record.
  std::vector<Args> wait_for_records(std::size_t count) const {
    halvi::test::wait_until([&] { return records().size() >= count; });
    return records();
  }

  FakePrograms m_fakes;
  std::string m_log;
};

std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

struct SpeakCase {
  const char* name;
  Json payload;
  Args speech;  // the speech run's arguments, after the cancel
};

TEST_F(SpeechTest, SpeakCancelsThenSpeaksWithRateLanguageAndText) {
  add_which();
  const std::string persian_400 = repeat("س", 400);  // 800 bytes of UTF-8
  const std::vector<SpeakCase> cases = {
      {"rate 0.1", {{"text", "hi"}, {"rate", 0.1}}, {"-r", "-90", "--", "hi"}},
      {"rate 0.5", {{"text", "hi"}, {"rate", 0.5}}, {"-r", "-50", "--", "hi"}},
      {"rate 1.5", {{"text", "hi"}, {"rate", 1.5}}, {"-r", "50", "--", "hi"}},
      {"rate 5", {{"text", "hi"}, {"rate", 5}}, {"-r", "100", "--", "hi"}},
      {"rate 0", {{"text", "hi"}, {"rate", 0}}, {"-r", "-90", "--", "hi"}},
      {"rate -3", {{"text", "hi"}, {"rate", -3}}, {"-r", "-90", "--", "hi"}},
      {"rate null", {{"text", "hi"}, {"rate", nullptr}}, {"-r", "0", "--", "hi"}},
      {"rate missing", {{"text", "hi"}}, {"-r", "0", "--", "hi"}},
      {"lang fa-IR", {{"text", "hi"}, {"lang", "fa-IR"}}, {"-r", "0", "-l", "fa", "--", "hi"}},
      {"lang en_US", {{"text", "hi"}, {"lang", "en_US"}}, {"-r", "0", "-l", "en", "--", "hi"}},
      {"lang fa", {{"text", "hi"}, {"lang", "fa"}}, {"-r", "0", "-l", "fa", "--", "hi"}},
      {"lang empty", {{"text", "hi"}, {"lang", ""}}, {"-r", "0", "-l", "", "--", "hi"}},
      {"lang null", {{"text", "hi"}, {"lang", nullptr}}, {"-r", "0", "--", "hi"}},
      {"text starting with a dash", {{"text", "-C"}}, {"-r", "0", "--", "-C"}},
      {"text not trimmed", {{"text", "  hi \n"}}, {"-r", "0", "--", "  hi \n"}},
      {"401 characters", {{"text", repeat("a", 401)}}, {"-r", "0", "--", repeat("a", 400)}},
      {"400 Persian characters", {{"text", persian_400}}, {"-r", "0", "--", persian_400}},
      {"401 Persian characters", {{"text", persian_400 + "ش"}}, {"-r", "0", "--", persian_400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_log);
    Answer answer = call(halvi::shell::tts_speak, "tts_speak", c.payload);
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(wait_for_records(2), (std::vector<Args>{{"-C"}, c.speech}));
  }
  EXPECT_EQ(m_fakes.args_of("which"), (Args{"spd-say"}));
}

TEST_F(SpeechTest, SecondSpeakCancelsTheFirst) {
  add_which();
  ASSERT_TRUE(call(halvi::shell::tts_speak, "tts_speak", {{"text", "one"}}).ok);
  ASSERT_EQ(wait_for_records(2).size(), 2u);
  ASSERT_TRUE(call(halvi::shell::tts_speak, "tts_speak", {{"text", "two"}}).ok);
  EXPECT_EQ(wait_for_records(4),
            (std::vector<Args>{{"-C"}, {"-r", "0", "--", "one"}, {"-C"}, {"-r", "0", "--", "two"}}));
}

TEST_F(SpeechTest, WhiteSpaceOnlyTextAnswersNullAndCancelsNothing) {
  add_which();
  for (const std::string& text : std::vector<std::string>{"", " \t\n", "\u00a0\u3000", repeat(" ", 400) + "late"}) {
    SCOPED_TRACE(text);
    Answer answer = call(halvi::shell::tts_speak, "tts_speak", {{"text", text}});
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_TRUE(records().empty());
  }
}

TEST_F(SpeechTest, ArgumentErrorsComeBeforeAnythingRuns) {
  add_which();
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "text"},
      {{{"text", 5}}, "text"},
      {{{"text", "hi"}, {"lang", 1}}, "lang"},
      {{{"text", "hi"}, {"rate", "fast"}}, "rate"},
  };
  for (const auto& [payload, key] : cases) {
    SCOPED_TRACE(payload.dump());
    Answer answer = call(halvi::shell::tts_speak, "tts_speak", payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find("`" + key + "`"), std::string::npos) << answer.value;
  }
  EXPECT_FALSE(m_fakes.ran("which"));
  EXPECT_TRUE(records().empty());
}

TEST_F(SpeechTest, NulInTextFailsTheStartAfterTheCancel) {
  add_which();
  for (const Json& payload : {Json{{"text", std::string("a\0b", 3)}}, Json{{"text", "hi"}, {"lang", std::string("f\0a", 3)}}}) {
    std::filesystem::remove(m_log);
    Answer answer = call(halvi::shell::tts_speak, "tts_speak", payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().ends_with(" (os error 22)")) << answer.value;
    EXPECT_EQ(records(), (std::vector<Args>{{"-C"}}));
  }
}

// A speech service that hangs holds the event loop for at most the limit per step: a probe that
// overruns counts as no program, a cancel that overruns is passed over and the speech follows.
TEST_F(SpeechTest, HungStepsEndAtTheLimit) {
  // A hung child ends once the case has released it, the fake folder is gone or 20 s have
  // passed (so that a shell waiting without a limit fails rather than hangs).
  const auto hang_until = [&](const std::filesystem::path& release) {
    return "n=0; while [ ! -e '" + release.string() + "' ] && [ -d '" + m_fakes.folder().string() +
           "' ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n";
  };
  struct Case {
    const char* name;
    bool which_hangs, cancel_hangs;
    Json answer;
    std::vector<Args> runs;
  };
  const std::vector<Case> cases = {
      {"which hangs", true, false, "no tts backend", {}},
      {"the cancel hangs", false, true, nullptr, {{"-C"}, {"-r", "0", "--", "hi"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_log);
    const auto release = m_fakes.folder() / (std::string("release ") + c.name);
    const std::string hang = hang_until(release);
    if (c.which_hangs) m_fakes.add("which", 0, hang); else add_which();
    add_spd_say(c.cancel_hangs ? "[ \"$1\" = -C ] && { " + hang + "}\n" : "");
    const auto started = std::chrono::steady_clock::now();
    Answer answer = call(halvi::shell::tts_speak, "tts_speak", {{"text", "hi"}});
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answer.value, c.answer);
    EXPECT_GE(waited, halvi::shell::speech_wait_limit);
    EXPECT_LT(waited, halvi::shell::speech_wait_limit + std::chrono::seconds(2));
    EXPECT_EQ(wait_for_records(c.runs.size()), c.runs);
    halvi::test::write_file(release, "");
  }
}

TEST_F(SpeechTest, StopCancelsWhenTheProgramIsThere) {
  add_which();
  Answer answer = call(halvi::shell::tts_stop, "tts_stop");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(records(), (std::vector<Args>{{"-C"}}));
}

// The availability cache lives for the whole process, so this is the one test that asks it.
TEST_F(SpeechTest, WithoutWhichNothingSpeaksAndAvailabilityKeepsItsFirstAnswer) {
  ASSERT_TRUE(halvi::platform::set_env("PATH", m_fakes.folder().string()));  // restored by the fixture
  Answer available = call(halvi::shell::tts_available, "tts_available");
  EXPECT_TRUE(available.ok);
  EXPECT_EQ(available.value, false);
  Answer speak = call(halvi::shell::tts_speak, "tts_speak", {{"text", "hi"}});
  EXPECT_FALSE(speak.ok);
  EXPECT_EQ(speak.value, "no tts backend");
  Answer stop = call(halvi::shell::tts_stop, "tts_stop");
  EXPECT_TRUE(stop.ok);
  EXPECT_EQ(stop.value, nullptr);
  EXPECT_TRUE(records().empty());

  // "which" appears later: speak and stop see it at once, the availability answer stays.
  add_which();
  EXPECT_EQ(call(halvi::shell::tts_available, "tts_available").value, false);
  EXPECT_TRUE(call(halvi::shell::tts_speak, "tts_speak", {{"text", "hi"}}).ok);
  EXPECT_EQ(wait_for_records(2), (std::vector<Args>{{"-C"}, {"-r", "0", "--", "hi"}}));
}

TEST(SpeechRate, HalvesRoundAwayFromZero) {
  const std::vector<std::pair<float, int>> cases = {
      {0.1f, -90}, {0.05f, -90}, {0.5f, -50}, {1.0f, 0}, {1.125f, 13}, {0.875f, -13}, {2.0f, 100}, {1e30f, 100}};
  for (auto [rate, value] : cases) EXPECT_EQ(halvi::shell::speech_rate_value(rate), value) << rate;
}

}  // namespace
