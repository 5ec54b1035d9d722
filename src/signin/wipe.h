#pragma once
// Signing one window out: its web view's browsing data cleared, then back to an address.
#include <brenk/platform/window.h>

#include <string>

namespace brenk::shell {

// Clears every kind of website data of the window's web view and navigates it to `address`
// once the clearing has finished, or failed; when the clearing cannot even be asked for, it
// navigates at once. Off the UI thread the call waits and answers whether the navigation
// request succeeded (false as well when the window goes away first). On the UI thread it
// cannot wait, since the clearing reports back on that very thread: the navigation follows
// later and the answer is only that it was arranged.
bool clear_browsing_data_then_navigate(const platform::WebviewWindow& window,
                                       const std::string& address);

}  // namespace brenk::shell
