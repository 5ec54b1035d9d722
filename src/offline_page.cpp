#include "offline_page.h"

#include <memory>
#include <utility>

namespace brenk::shell {

namespace {

constexpr int kOperationCanceled = 14;

}  // namespace

const std::string_view OFFLINE_PAGE_TEMPLATE =
    "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
    "<title>{{TITLE}}</title><style>\n"
    "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;"
    "font-family:Vazirmatn,\"Segoe UI\",Tahoma,sans-serif}\n"
    "main{min-height:100%;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;gap:14px;padding:24px;text-align:center}\n"
    "h1{font-size:22px;margin:0} p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px} "
    ".en{direction:ltr;font-size:13px;color:#7f8ea6}\n"
    "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
    "color:#fff;font-size:15px;cursor:pointer}\n"
    "small{color:#56657d;direction:ltr}\n"
    "</style></head><body><main>\n"
    "<div style=\"font-size:44px\">📡</div>\n"
    "<h1>{{TITLE}}</h1>\n"
    "<p>به کارسازِ برنک دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
    "می\u200cکوشیم.</p>\n"
    "<p class=\"en\">The Brenk server cannot be reached. Check the internet connection — we retry "
    "every 10 seconds.</p>\n"
    "<button id=\"r\">دوباره بکوش · Retry</button>\n"
    "<small>{{ERROR_LINE}}</small>\n"
    "</main><script>\n"
    "var U={{ADDRESS}};function go(){location.replace(U)}\n"
    "document.getElementById(\"r\").onclick=go;setInterval(go,10000);\n"
    "</script></body></html>";

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string offline_error_line(int web_error_status) {
  return "کدِ خطا · error " + std::to_string(web_error_status);
}

std::string offline_address_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [](std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  };
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 end a line in older script engines.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      escape(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      i += 2;
    } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
      escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string build_offline_page(const OfflinePageContext& ctx, int web_error_status) {
  const std::string title = escape_html(ctx.title);
  const std::string error_line = escape_html(offline_error_line(web_error_status));
  const std::string address = offline_address_literal(ctx.address);

  // One pass over the template, so that a value is never searched for further fields.
  std::string page;
  page.reserve(OFFLINE_PAGE_TEMPLATE.size() + 2 * title.size() + address.size());
  std::size_t at = 0;
  while (at < OFFLINE_PAGE_TEMPLATE.size()) {
    const std::size_t open = OFFLINE_PAGE_TEMPLATE.find("{{", at);
    if (open == std::string_view::npos) {
      page.append(OFFLINE_PAGE_TEMPLATE.substr(at));
      break;
    }
    const std::size_t close = OFFLINE_PAGE_TEMPLATE.find("}}", open);
    page.append(OFFLINE_PAGE_TEMPLATE.substr(at, open - at));
    const std::string_view field = OFFLINE_PAGE_TEMPLATE.substr(open + 2, close - open - 2);
    if (field == "TITLE")
      page += title;
    else if (field == "ERROR_LINE")
      page += error_line;
    else if (field == "ADDRESS")
      page += address;
    else
      fatal("offline page template: unknown field");
    at = close + 2;
  }
  return page;
}

void offline_page_on_navigation_completed(const platform::WebviewWindow& sender,
                                          const platform::NavigationCompleted& event,
                                          const OfflinePageContext& ctx) {
  if (!sender.valid()) return;
  if (event.success) return;
  if (event.web_error_status == kOperationCanceled) return;
  (void)sender.load_html(build_offline_page(ctx, event.web_error_status));
}

void install_offline_page_handler(const platform::WebviewWindow& window, OfflinePageContext ctx) {
  if (!window.valid()) return;
  // A registered handler is what turns the web view's own error page off. The handler is kept
  // by the window itself, so it holds the window weakly.
  std::weak_ptr<platform::WindowCore> weak = window.core();
  (void)window.on_navigation_completed(
      [weak, ctx = std::move(ctx)](const platform::NavigationCompleted& event) {
        offline_page_on_navigation_completed(platform::WebviewWindow(weak.lock()), event, ctx);
      });
}

}  // namespace brenk::shell
