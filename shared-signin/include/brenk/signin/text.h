#pragma once
// Small text rules shared by the sign-in's readers.
#include <string_view>

namespace brenk::signin {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without the characters of the Unicode White_Space property at either end. Bytes that
// are not well-formed UTF-8 are never white space and stay.
std::string_view trim_white_space(std::string_view text);

}  // namespace brenk::signin
