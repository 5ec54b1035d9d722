#pragma once
#include <nlohmann/json.hpp>
#include <string>

// Reads one of the web-platform-tests JSON files. A lone surrogate escape, which a JavaScript
// string can hold but UTF-8 cannot, becomes U+FFFD, as converting to a USVString does.
nlohmann::json load_wpt_json(const std::string& name);
