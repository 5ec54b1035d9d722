#pragma once
// The signed-out marker: the time of the last sign-out everywhere, in milliseconds. Watchers
// read it without the lock; only a sign-out, holding the lock, moves it forward.
#include <cstdint>
#include <string_view>

#include "brenk/signin/dir.h"

namespace brenk::signin {

inline constexpr std::string_view kSignedOutAtFile = "signed-out-at";

// The marker's value; 0 when it is missing, unreadable, garbled or not this user's own file.
std::int64_t read_signed_out_at(const SharedSigninDir& dir);

// A marker text read as a signed 64-bit decimal between white space; 0 for anything else.
std::int64_t parse_signed_out_at(std::string_view text);

// The value that follows `stored`: the larger of `now_ms` and stored + 1, the addition
// wrapping at the top of the range.
std::int64_t next_signed_out_at(std::int64_t stored, std::int64_t now_ms);

// Moves the marker forward (the caller holds the device lock) and answers the value it
// wrote, or tried to: every failure to write is ignored.
std::int64_t advance_signed_out_at(const SharedSigninDir& dir);
std::int64_t advance_signed_out_at(const SharedSigninDir& dir, std::int64_t now_ms);

}  // namespace brenk::signin
