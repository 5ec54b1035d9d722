#include "speech.h"

#include <gio/gio.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace brenk::shell {

namespace {

constexpr std::size_t kMaxSpokenScalarValues = 400;
constexpr const char* kSpeechProgram = "spd-say";

// The cached tts_available answer. Commands run on the event loop's thread; the orderings only
// make "available before probed" hold for any other reader too.
struct SpeechAvailable {
  std::atomic<bool> probed{false};
  std::atomic<bool> available{false};
};
SpeechAvailable SPEECH_AVAILABLE;

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using SubprocessPtr = std::unique_ptr<GSubprocess, ObjectUnref>;

struct Spawned {
  SubprocessPtr process;
  std::string error;
};

Spawned spawn(const std::vector<std::string>& argv, GSubprocessFlags flags) {
  std::vector<const gchar*> raw;
  raw.reserve(argv.size() + 1);
  for (const auto& a : argv) raw.push_back(a.c_str());
  raw.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_newv(raw.data(), flags, &error);
  Spawned out{SubprocessPtr(p), {}};
  if (p == nullptr) {
    out.error = error != nullptr ? error->message : "unable to start " + argv.front();
    g_clear_error(&error);
  }
  return out;
}

// Cancels running speech and waits for the cancel run; its outcome does not matter.
void run_stop(const std::string& program) {
  Spawned stop = spawn({program, "-C"}, G_SUBPROCESS_FLAGS_NONE);
  if (stop.process) (void)g_subprocess_wait(stop.process.get(), nullptr, nullptr);
}

// A JSON number as single precision; beyond its range it is an infinity, which the rate clamp
// turns into the nearest bound.
float to_single(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

std::optional<std::string> find_speech_program() {
  Spawned which = spawn({"which", kSpeechProgram},
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                      G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  if (!which.process) return std::nullopt;
  if (!g_subprocess_wait(which.process.get(), nullptr, nullptr)) return std::nullopt;
  if (!g_subprocess_get_if_exited(which.process.get()) ||
      g_subprocess_get_exit_status(which.process.get()) != 0)
    return std::nullopt;
  return std::string(kSpeechProgram);
}

std::string_view cut_to_scalar_values(std::string_view text, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each scalar value starts at a byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == max) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

bool is_blank(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

int speech_rate_argument(float rate) {
  float r = rate;
  if (!(r >= 0.1f)) r = 0.1f;
  if (r > 2.0f) r = 2.0f;
  const float scaled = (r - 1.0f) * 100.0f;
  return static_cast<int>(std::round(scaled));
}

std::string_view primary_language(std::string_view lang) {
  return lang.substr(0, lang.find_first_of("-_"));
}

std::vector<std::string> speech_arguments(std::string_view text,
                                          const std::optional<std::string>& lang, float rate) {
  std::vector<std::string> args{"-r", std::to_string(speech_rate_argument(rate))};
  if (lang) {
    args.emplace_back("-l");
    args.emplace_back(primary_language(*lang));
  }
  // The end of options, so that a text beginning with "-" is spoken, not parsed.
  args.emplace_back("--");
  args.emplace_back(text);
  return args;
}

CommandResult tts_available(const platform::Invocation&) {
  if (!SPEECH_AVAILABLE.probed.load(std::memory_order_acquire)) {
    SPEECH_AVAILABLE.available.store(find_speech_program().has_value(), std::memory_order_relaxed);
    SPEECH_AVAILABLE.probed.store(true, std::memory_order_release);
  }
  return platform::Json(SPEECH_AVAILABLE.available.load(std::memory_order_relaxed));
}

CommandResult tts_stop(const platform::Invocation&) {
  if (auto program = find_speech_program()) run_stop(*program);
  return platform::Json(nullptr);
}

CommandResult tts_speak(const platform::Invocation& inv) {
  auto text = inv.args.required_string("text");
  if (!text) return make_error(text.error());
  auto lang = inv.args.optional_string("lang");
  if (!lang) return make_error(lang.error());
  auto rate = inv.args.optional_number("rate");
  if (!rate) return make_error(rate.error());
  const float speed = rate->has_value() ? to_single(**rate) : 1.0f;

  auto program = find_speech_program();
  if (!program) return make_error("no tts backend");

  const std::string_view cut = cut_to_scalar_values(*text, kMaxSpokenScalarValues);
  if (is_blank(cut)) return platform::Json(nullptr);

  run_stop(*program);

  std::vector<std::string> argv{*program};
  for (auto& a : speech_arguments(cut, *lang, speed)) argv.push_back(std::move(a));
  // Not waited for: GLib reaps the child when it ends.
  Spawned speaker = spawn(argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  if (!speaker.process) return make_error(speaker.error);
  return platform::Json(nullptr);
}

}  // namespace brenk::shell
