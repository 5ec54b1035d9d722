// The access check that every page command passes before any handler runs.
#include <brenk/platform/context.h>

namespace brenk::platform {

bool WildcardPattern::matches(std::string_view label) const {
  // Greedy match with one backtrack point: the last "*" seen.
  std::string_view p = source_;
  std::size_t pi = 0, li = 0, star = std::string_view::npos, resume = 0;
  while (li < label.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      resume = li;
    } else if (pi < p.size() && p[pi] == label[li]) {
      ++pi;
      ++li;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      li = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

namespace {

// The calling address, parsed at most once per call however many entries look at it.
class Caller {
 public:
  explicit Caller(const CallOrigin& origin) : origin_(origin) {}
  bool local() const { return origin_.local; }
  const url::Url* address() {
    if (!parsed_) {
      parsed_ = true;
      url_ = url::parse(origin_.address);
    }
    return url_ ? &*url_ : nullptr;
  }

 private:
  const CallOrigin& origin_;
  bool parsed_ = false;
  std::optional<url::Url> url_;
};

// A Local origin matches only a Local context; an address only Remote ones whose pattern
// matches it (an address that does not parse matches none).
bool context_matches(const GrantContext& context, Caller& caller) {
  if (caller.local()) return context.local;
  if (context.local || !context.origin) return false;
  const url::Url* address = caller.address();
  return address && context.origin->matches(*address);
}

bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
  for (const auto& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

// Web-view patterns decide when an entry has any; otherwise the window label does.
bool label_matches(const GrantEntry& entry, std::string_view window_label,
                   std::string_view webview_label) {
  if (any_matches(entry.webview_labels, webview_label)) return true;
  return any_matches(entry.window_labels, window_label);
}

}  // namespace

bool is_call_allowed(const GrantMap& grants, const GrantMap& denied, std::string_view command,
                     std::string_view window_label, std::string_view webview_label,
                     const CallOrigin& origin) {
  Caller caller(origin);
  if (auto d = denied.find(command); d != denied.end())
    for (const auto& entry : d->second)
      if (context_matches(entry.context, caller)) return false;

  auto g = grants.find(command);
  if (g == grants.end()) return false;
  // Labels first: they are cheap, and an entry needs both.
  for (const auto& entry : g->second)
    if (label_matches(entry, window_label, webview_label) && context_matches(entry.context, caller))
      return true;
  return false;
}

}  // namespace brenk::platform
