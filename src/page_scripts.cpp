#include "page_scripts.h"

#include <brenk/url.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

#include "constants.h"
#include "embedded/desktop_bridge_js.h"

namespace brenk::shell {

const std::string_view DESKTOP_BRIDGE_SCRIPT(
    reinterpret_cast<const char*>(brenk::embedded::desktop_bridge_js),
    brenk::embedded::desktop_bridge_js_size);

namespace {

bool needs_code_point_escape(UChar32 c) {
  return u_iscntrl(c) || !u_isprint(c) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
}

void append_code_point_escape(std::string& out, UChar32 c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  auto v = static_cast<std::uint32_t>(c);
  do {
    digits[n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

}  // namespace

std::string js_string_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  const auto* s = reinterpret_cast<const std::uint8_t*>(value.data());
  const auto length = static_cast<std::int32_t>(value.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        // "\0" before a digit would read as a legacy octal escape of another value.
        if (i < length && s[i] >= '0' && s[i] <= '9')
          out += "\\u{0}";
        else
          out += "\\0";
        continue;
      default:
        break;
    }
    if (needs_code_point_escape(c)) {
      append_code_point_escape(out, c);
    } else if (c == 0xFFFD && value.substr(start, i - start) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(value.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string main_window_init_script(std::string_view start_address,
                                    std::string_view boot_language) {
  std::string script = "window.__VQ_PANEL_URL=";
  script += js_string_literal(start_address);
  script += ";\nwindow.__VQ_BOOT_LANG=";
  script += js_string_literal(boot_language);
  script += ";\n";
  script += DESKTOP_BRIDGE_SCRIPT;
  return script;
}

std::string open_window_init_script() {
  std::string script = "window.__VQ_PANEL_URL=";
  auto parsed = url::parse(PANEL_START_URL);
  script += js_string_literal(parsed ? parsed->href() : PANEL_START_URL);
  script += ";\n";
  script += DESKTOP_BRIDGE_SCRIPT;
  return script;
}

}  // namespace brenk::shell
