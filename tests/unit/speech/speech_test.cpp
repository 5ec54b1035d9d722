// The speech commands against fake "which" and "spd-say" programs on PATH that record every
// run's arguments.
#include "speech.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brenk::shell {
namespace {

namespace fs = std::filesystem;
using Json = platform::Json;
using ProgramRun = std::vector<std::string>;  // program name, then its arguments

// Each run appends a record: an RS byte, its name, each argument after a NUL, and a closing GS
// byte. Only closed records count, so a run still writing while the test reads is not seen
// half-written. (PATH holds the fake folder alone: builtins only.)
constexpr char kRecordScript[] = R"(rec() {
  printf '\036%s' "$1" >> "$SPEECH_TEST_LOG"
  shift
  for a in "$@"; do printf '\000%s' "$a" >> "$SPEECH_TEST_LOG"; done
  printf '\035' >> "$SPEECH_TEST_LOG"
}
)";

class SpeechCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brenk-speech-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    bin_ = root_ / "bin";
    fs::create_directory(bin_);
    log_ = root_ / "runs";
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin_.c_str(), 1);
    setenv("SPEECH_TEST_LOG", log_.c_str(), 1);
    unsetenv("SPD_SAY_STATUS");
  }

  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(root_);
  }

  void write_program(const std::string& name, const std::string& body) {
    const fs::path p = bin_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << kRecordScript << body;
    fs::permissions(p, fs::perms::owner_all);
  }

  // "which" answers 0 when the named program lies in the fake bin folder.
  void install_which() { write_program("which", "rec which \"$@\"\n[ -x \"${0%/*}/$1\" ]\n"); }
  void install_speech_program() {
    write_program("spd-say", "rec spd-say \"$@\"\nexit ${SPD_SAY_STATUS:-0}\n");
  }

  std::vector<ProgramRun> runs() const {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<ProgramRun> out;
    ProgramRun current;
    bool open = false;
    for (char c : all.str()) {
      if (c == '\036') {
        current = {""};
        open = true;
      } else if (!open) {
        continue;
      } else if (c == '\035') {
        out.push_back(current);
        open = false;
      } else if (c == '\0') {
        current.push_back("");
      } else {
        current.back() += c;
      }
    }
    return out;
  }

  // The speaking run is not waited for: wait until it has recorded itself.
  std::vector<ProgramRun> runs_when(std::size_t count) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto r = runs();
    while (r.size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      r = runs();
    }
    return r;
  }

  fs::path root_, bin_, log_;
  std::string saved_path_;
};

platform::Invocation call(const std::string& name, Json args = Json::object()) {
  return platform::Invocation{name, platform::Args(name, std::move(args)), {}, nullptr, {}};
}

const ProgramRun kWhich{"which", "spd-say"};
const ProgramRun kStop{"spd-say", "-C"};

ProgramRun speaking(std::vector<std::string> args) {
  ProgramRun r{"spd-say"};
  r.insert(r.end(), args.begin(), args.end());
  return r;
}

TEST_F(SpeechCommands, SpeakPassesRateAndLanguage) {
  install_which();
  install_speech_program();
  struct Case {
    Json args;
    ProgramRun expected;
  };
  const std::vector<Case> cases = {
      {{{"text", "hi"}, {"rate", 0}}, speaking({"-r", "-90", "--", "hi"})},
      {{{"text", "hi"}, {"rate", -3}}, speaking({"-r", "-90", "--", "hi"})},
      {{{"text", "hi"}, {"rate", 0.1}}, speaking({"-r", "-90", "--", "hi"})},
      {{{"text", "hi"}, {"rate", 0.5}}, speaking({"-r", "-50", "--", "hi"})},
      {{{"text", "hi"}, {"rate", 1.5}}, speaking({"-r", "50", "--", "hi"})},
      {{{"text", "hi"}, {"rate", 2}}, speaking({"-r", "100", "--", "hi"})},
      {{{"text", "hi"}, {"rate", 3}}, speaking({"-r", "100", "--", "hi"})},
      {{{"text", "hi"}, {"rate", 1e300}}, speaking({"-r", "100", "--", "hi"})},
      {{{"text", "hi"}}, speaking({"-r", "0", "--", "hi"})},
      {{{"text", "hi"}, {"rate", nullptr}}, speaking({"-r", "0", "--", "hi"})},
      // Halves go away from zero; single precision makes 0.995 land just short of -0.5.
      {{{"text", "hi"}, {"rate", 1.125}}, speaking({"-r", "13", "--", "hi"})},
      {{{"text", "hi"}, {"rate", 0.875}}, speaking({"-r", "-13", "--", "hi"})},
      {{{"text", "hi"}, {"rate", 0.995}}, speaking({"-r", "0", "--", "hi"})},
      {{{"text", "hi"}, {"lang", "fa-IR"}}, speaking({"-r", "0", "-l", "fa", "--", "hi"})},
      {{{"text", "hi"}, {"lang", "en_US"}}, speaking({"-r", "0", "-l", "en", "--", "hi"})},
      {{{"text", "hi"}, {"lang", "de"}}, speaking({"-r", "0", "-l", "de", "--", "hi"})},
      {{{"text", "hi"}, {"lang", ""}}, speaking({"-r", "0", "-l", "", "--", "hi"})},
      {{{"text", "hi"}, {"lang", "-x"}}, speaking({"-r", "0", "-l", "", "--", "hi"})},
      {{{"text", "hi"}, {"lang", nullptr}}, speaking({"-r", "0", "--", "hi"})},
      {{{"text", "-C"}, {"lang", "fa"}, {"rate", 1}},
       speaking({"-r", "0", "-l", "fa", "--", "-C"})},
      {{{"text", "  untrimmed \n"}}, speaking({"-r", "0", "--", "  untrimmed \n"})},
  };
  for (const auto& c : cases) {
    fs::remove(log_);
    auto result = tts_speak(call("tts_speak", c.args));
    ASSERT_TRUE(result.ok()) << c.args.dump() << ": " << result.error();
    EXPECT_TRUE(result->is_null());
    // Found, the running speech stopped, then spoken.
    EXPECT_EQ(runs_when(3), (std::vector<ProgramRun>{kWhich, kStop, c.expected})) << c.args.dump();
  }
}

TEST_F(SpeechCommands, SpeakCutsTheTextTo400ScalarValues) {
  install_which();
  install_speech_program();
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += static_cast<char>('a' + i % 26);
  std::string emoji400, emoji401;
  for (int i = 0; i < 400; ++i) emoji400 += "\xF0\x9F\x98\x80";  // U+1F600
  emoji401 = emoji400 + "\xF0\x9F\x98\x81";
  const std::string persian = std::string(399, ' ') + "سلام";

  const std::vector<std::pair<std::string, std::string>> cases = {
      {thousand, thousand.substr(0, 400)},
      {emoji400, emoji400},
      {emoji401, emoji400},
      {persian, std::string(399, ' ') + "س"},
  };
  for (const auto& [text, spoken] : cases) {
    fs::remove(log_);
    auto result = tts_speak(call("tts_speak", {{"text", text}}));
    ASSERT_TRUE(result.ok()) << result.error();
    auto r = runs_when(3);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2], speaking({"-r", "0", "--", spoken})) << text.size() << " bytes";
  }
}

TEST_F(SpeechCommands, BlankTextRunsNeitherTheStopNorTheSpeaker) {
  install_which();
  install_speech_program();
  for (const char* blank : {"", " ", "\t\n\r ", "\u00a0\u2003\u3000", "\u2028\u0085"}) {
    fs::remove(log_);
    auto result = tts_speak(call("tts_speak", {{"text", blank}, {"lang", "fa-IR"}}));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->is_null());
    // A later speak's runs follow the probe directly: nothing was started in between.
    ASSERT_TRUE(tts_speak(call("tts_speak", {{"text", "end"}})).ok());
    EXPECT_EQ(runs_when(4),
              (std::vector<ProgramRun>{kWhich, kWhich, kStop, speaking({"-r", "0", "--", "end"})}));
  }
}

TEST_F(SpeechCommands, StopCancelsThroughTheSpeechProgramAndIgnoresItsFailure) {
  install_which();
  install_speech_program();
  setenv("SPD_SAY_STATUS", "3", 1);
  auto stopped = tts_stop(call("tts_stop"));
  ASSERT_TRUE(stopped.ok());
  EXPECT_TRUE(stopped->is_null());
  EXPECT_EQ(runs(), (std::vector<ProgramRun>{kWhich, kStop}));

  // A failing stop run before speaking does not keep the text from being spoken.
  fs::remove(log_);
  auto spoken = tts_speak(call("tts_speak", {{"text", "x"}}));
  ASSERT_TRUE(spoken.ok()) << spoken.error();
  EXPECT_EQ(runs_when(3),
            (std::vector<ProgramRun>{kWhich, kStop, speaking({"-r", "0", "--", "x"})}));
}

TEST_F(SpeechCommands, WithoutASpeechProgram) {
  // No "which" at all, then a "which" that does not find the program.
  for (bool with_which : {false, true}) {
    fs::remove(log_);
    if (with_which) install_which();
    auto spoken = tts_speak(call("tts_speak", {{"text", "hello"}}));
    ASSERT_FALSE(spoken.ok());
    EXPECT_EQ(spoken.error(), "no tts backend");
    auto stopped = tts_stop(call("tts_stop"));
    ASSERT_TRUE(stopped.ok());
    EXPECT_TRUE(stopped->is_null());
    const std::vector<ProgramRun> expected =
        with_which ? std::vector<ProgramRun>{kWhich, kWhich} : std::vector<ProgramRun>{};
    EXPECT_EQ(runs(), expected);
  }

  // The probe's first answer holds for the life of the process; speak looks afresh.
  auto first = tts_available(call("tts_available"));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, platform::Json(false));
  install_speech_program();
  fs::remove(log_);
  auto later = tts_available(call("tts_available"));
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(*later, platform::Json(false));
  EXPECT_EQ(runs(), std::vector<ProgramRun>{}) << "the answer is cached, not probed again";
  auto spoken = tts_speak(call("tts_speak", {{"text", "hello"}}));
  ASSERT_TRUE(spoken.ok()) << spoken.error();
  EXPECT_EQ(runs_when(3),
            (std::vector<ProgramRun>{kWhich, kStop, speaking({"-r", "0", "--", "hello"})}));
}

TEST_F(SpeechCommands, SpeakerThatCannotStartFailsWithTheSystemText) {
  // "which" claims the program exists, but there is none to start.
  write_program("which", "rec which \"$@\"\nexit 0\n");
  auto spoken = tts_speak(call("tts_speak", {{"text", "hello"}}));
  ASSERT_FALSE(spoken.ok());
  EXPECT_NE(spoken.error(), "no tts backend");
  EXPECT_NE(spoken.error().find("spd-say"), std::string::npos) << spoken.error();
}

TEST_F(SpeechCommands, ArgumentErrorsComeBeforeAnyRun) {
  install_which();
  install_speech_program();
  const std::vector<Json> bad = {
      Json::object(),
      {{"text", nullptr}},
      {{"text", 5}},
      {{"text", "x"}, {"lang", 5}},
      {{"text", "x"}, {"rate", "1.5"}},
  };
  for (const auto& args : bad) {
    auto result = tts_speak(call("tts_speak", args));
    EXPECT_FALSE(result.ok()) << args.dump();
  }
  EXPECT_EQ(runs(), std::vector<ProgramRun>{});
}

}  // namespace
}  // namespace brenk::shell
