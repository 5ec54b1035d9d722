#pragma once
// The main window's own page for a failed top-level navigation: dark, right to left, in Persian
// and English, retrying the start address every 10 seconds and on its button.
#include <brenk/platform/window.h>

#include <string>
#include <string_view>

namespace brenk::shell {

struct OfflinePageContext {
  std::string title;    // the panel title in the user's UI language
  std::string address;  // the start address the page retries; never the hand-off address
};

// The document with its three fields: {{TITLE}} (twice), {{ERROR_LINE}} and {{ADDRESS}}.
extern const std::string_view OFFLINE_PAGE_TEMPLATE;

// Replaces &, <, > and the double quote by their entities, in that order; nothing else.
std::string escape_html(std::string_view text);

// "کدِ خطا · error " followed by the status in decimal.
std::string offline_error_line(int web_error_status);

// A double-quoted script string literal whose value is exactly `text`, in which no character
// can end the string or the script element.
std::string offline_address_literal(std::string_view text);

// The template filled: the title and the error line escaped, the address as a literal.
std::string build_offline_page(const OfflinePageContext& ctx, int web_error_status);

// Shows the offline page in `sender` for a failed navigation, except a cancelled one (14).
void offline_page_on_navigation_completed(const platform::WebviewWindow& sender,
                                          const platform::NavigationCompleted& event,
                                          const OfflinePageContext& ctx);

// Turns the web view's own error page off and shows the offline page for every failed
// top-level navigation of `window` from now on.
void install_offline_page_handler(const platform::WebviewWindow& window, OfflinePageContext ctx);

}  // namespace brenk::shell
