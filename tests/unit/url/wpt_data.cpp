#include "wpt_data.h"

#include <fstream>
#include <sstream>

namespace {

bool hex4(const std::string& s, std::size_t i, unsigned* v) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
  *v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    char c = s[k];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      d = (c | 0x20) - 'a' + 10;
    } else {
      return false;
    }
    *v = *v * 16 + d;
  }
  return true;
}

std::string replace_lone_surrogates(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned v, w;
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out.append(s, i, 2);
      i += 2;
    } else if (hex4(s, i, &v) && v >= 0xd800 && v <= 0xdfff) {
      if (v <= 0xdbff && hex4(s, i + 6, &w) && w >= 0xdc00 && w <= 0xdfff) {
        out.append(s, i, 12);
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace

nlohmann::json load_wpt_json(const std::string& name) {
  std::ifstream in(std::string(BRENK_WPT_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}
