#pragma once
// Text-to-speech through the external speech program "spd-say", for the desktop bridge.
#include <brenk/platform/invoke.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"

namespace brenk::shell {

// True when the speech program was found; probed once per process, never refreshed.
CommandResult tts_available(const platform::Invocation& inv);
// `text` (required), `lang`, `rate`: stops running speech, then starts speaking; null.
CommandResult tts_speak(const platform::Invocation& inv);
// Cancels running speech when the speech program exists; null in every case.
CommandResult tts_stop(const platform::Invocation& inv);

// "spd-say" when `which spd-say` exits with 0, nothing otherwise.
std::optional<std::string> find_speech_program();

// The first `max` Unicode scalar values of UTF-8 `text`.
std::string_view cut_to_scalar_values(std::string_view text, std::size_t max);

// True when UTF-8 `text` holds nothing but Unicode white space.
bool is_blank(std::string_view text);

// The speech program's rate, -90..100: `rate` clamped to 0.1..2.0, minus 1, times 100, rounded
// half away from zero, all in single precision.
int speech_rate_argument(float rate);

// `lang` up to its first "-" or "_".
std::string_view primary_language(std::string_view lang);

// The speaking run's arguments after the program name; `text` is already cut.
std::vector<std::string> speech_arguments(std::string_view text,
                                          const std::optional<std::string>& lang, float rate);

}  // namespace brenk::shell
