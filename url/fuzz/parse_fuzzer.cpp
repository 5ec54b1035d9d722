// Parses arbitrary bytes, then checks that the serialisation parses to itself. The same bytes
// are also compiled as an origin pattern, which must refuse them or match without harm.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brenk/url.h"

namespace {

void check_idempotent(const brenk::url::Url& url, const char* what) {
  std::optional<brenk::url::Url> again = brenk::url::parse(url.href());
  if (!again || again->href() != url.href()) {
    std::fprintf(stderr, "%s: href does not reparse to itself\n  href:  %.*s\n  again: %s\n", what,
                 static_cast<int>(url.href().size()), url.href().data(),
                 again ? std::string(again->href()).c_str() : "(failure)");
    std::abort();
  }
  // Every component accessor stays inside the buffer.
  std::size_t total = url.protocol().size() + url.username().size() + url.password().size() +
                      url.host().size() + url.pathname().size() + url.search().size() +
                      url.hash().size();
  if (total > url.href().size()) std::abort();
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<brenk::url::Url> url = brenk::url::parse(input);
  if (url) check_idempotent(*url, "absolute");
  // The same bytes against a base of each kind: special, file, not special, opaque.
  static const brenk::url::Url* bases[] = {
      new brenk::url::Url(*brenk::url::parse("https://user:pw@example.org:8080/a/b/c?q#f")),
      new brenk::url::Url(*brenk::url::parse("file:///C:/dir/file")),
      new brenk::url::Url(*brenk::url::parse("foo://host/x/y?z")),
      new brenk::url::Url(*brenk::url::parse("sc:opaque?q")),
  };
  for (const brenk::url::Url* base : bases) {
    std::optional<brenk::url::Url> rel = brenk::url::parse(input, base);
    if (rel) check_idempotent(*rel, "relative");
  }
  std::optional<brenk::url::Pattern> pattern = brenk::url::Pattern::compile(input);
  if (pattern) {
    for (const brenk::url::Url* base : bases) (void)pattern->matches(*base);
    if (url) (void)pattern->matches(*url);
  }
  return 0;
}
