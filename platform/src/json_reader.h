#pragma once
// A JSON reader for the bridge's page messages: the value nlohmann::ordered_json::parse would
// build from the same text (numbers typed the same way, keys in order, the last of duplicate
// keys winning, the same inputs refused), but several times faster on long strings such as
// installer chunks.
#include <brenk/platform/invoke.h>

#include <string_view>

namespace brenk::platform {

// Reads `text` as one JSON value with optional whitespace around it. Answers false, leaving
// `out` unspecified, where nlohmann's parser would report an error.
bool read_json(std::string_view text, Json& out);

}  // namespace brenk::platform
