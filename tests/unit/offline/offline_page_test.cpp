// The offline page as a document: its exact bytes, the escaping of the title and the error
// line, and a retry address that survives any character.
#include "offline_page.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace brenk::shell {
namespace {

const std::string kStart = "https://app.brenk.example/app/qev?standalone=1&sv=2.1.0.3";

// The document written out piece by piece; the fields come in already in their final form.
std::string expected_page(const std::string& title, const std::string& error_line,
                          const std::string& literal) {
  const std::vector<std::string> lines = {
      "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\"><meta "
      "name=\"viewport\" content=\"width=device-width,initial-scale=1\">",
      "<title>" + title + "</title><style>",
      "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;font-family:Vazirmatn,"
      "\"Segoe UI\",Tahoma,sans-serif}",
      "main{min-height:100%;display:flex;flex-direction:column;align-items:center;justify-content:"
      "center;gap:14px;padding:24px;text-align:center}",
      "h1{font-size:22px;margin:0} p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px} "
      ".en{direction:ltr;font-size:13px;color:#7f8ea6}",
      "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
      "color:#fff;font-size:15px;cursor:pointer}",
      "small{color:#56657d;direction:ltr}",
      "</style></head><body><main>",
      "<div style=\"font-size:44px\">\U0001F4E1</div>",
      "<h1>" + title + "</h1>",
      // Kasra (U+0650) on the last letters of the two words, ZWNJ (U+200C) inside the verb.
      "<p>به کارساز\u0650 برنک دسترسی نیست. پیوند\u0650 اینترنت را بررسی کنید؛ هر ده ثانیه "
      "خودمان دوباره می\u200Cکوشیم.</p>",
      "<p class=\"en\">The Brenk server cannot be reached. Check the internet connection \u2014 we "
      "retry every 10 seconds.</p>",
      "<button id=\"r\">دوباره بکوش \u00B7 Retry</button>",
      "<small>" + error_line + "</small>",
      "</main><script>",
      "var U=" + literal + ";function go(){location.replace(U)}",
      "document.getElementById(\"r\").onclick=go;setInterval(go,10000);",
  };
  std::string page;
  for (const auto& line : lines) page += line + "\n";
  return page + "</script></body></html>";
}

TEST(OfflinePage, DocumentByteForByte) {
  const std::string start_literal =
      "\"https://app.brenk.example/app/qev?standalone=1\\u0026sv=2.1.0.3\"";
  struct Case {
    std::string title;
    int status;
    std::string error_line;
  };
  const std::vector<Case> cases = {
      {"مخزن\u0650 کد", 13, "کد\u0650 خطا \u00B7 error 13"},
      {"Code Repository", 0, "کد\u0650 خطا \u00B7 error 0"},
      {"Code Repository", -2147483647 - 1, "کد\u0650 خطا \u00B7 error -2147483648"},
      {"مخزن\u0650 کد", 2147483647, "کد\u0650 خطا \u00B7 error 2147483647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_offline_page({c.title, kStart}, c.status),
              expected_page(c.title, c.error_line, start_literal))
        << c.title << " " << c.status;
  }
}

TEST(OfflinePage, TitleIsShownAsText) {
  struct Case {
    std::string title, shown;
  };
  const std::vector<Case> cases = {
      {"<b>\"A&B\"</b>", "&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;"},
      {"&amp; &lt;", "&amp;amp; &amp;lt;"},
      {"it's a \\ path", "it's a \\ path"},
      {"</title><script>alert(1)</script>", "&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      // A field name inside a value is text, not a field.
      {"{{ADDRESS}} {{ERROR_LINE}}", "{{ADDRESS}} {{ERROR_LINE}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_html(c.title), c.shown);
    EXPECT_EQ(build_offline_page({c.title, "https://h.test/"}, 7),
              expected_page(c.shown, "کد\u0650 خطا \u00B7 error 7", "\"https://h.test/\""))
        << c.title;
  }
}

// Runs the page's script under node and answers what it retries, as JSON.
nlohmann::json run_page_script(const std::string& page) {
  const gchar* argv[] = {NODE_PROGRAM, RETRY_ADDRESS_SCRIPT, nullptr};
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_newv(
      argv,
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
      &error);
  if (p == nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return nullptr;
  }
  GBytes* in = g_bytes_new(page.data(), page.size());
  GBytes* out = nullptr;
  const bool ok = g_subprocess_communicate(p, in, nullptr, &out, nullptr, &error);
  g_bytes_unref(in);
  nlohmann::json result;
  if (!ok) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  } else if (!g_subprocess_get_successful(p)) {
    ADD_FAILURE() << "the page script failed";
  } else {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
    result = nlohmann::json::parse(std::string(data, size), nullptr, false);
  }
  if (out) g_bytes_unref(out);
  g_object_unref(p);
  return result;
}

TEST(OfflinePage, RetryGoesToTheAddressExactlyAsWritten) {
  if (access(NODE_PROGRAM, X_OK) != 0) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> addresses = {
      kStart,
      "https://app.brenk.example/app/qev?q=\"quoted\"",
      "https://app.brenk.example/a</script><script>alert(1)</script>",
      "https://app.brenk.example/a</SCRIPT >",
      "https://app.brenk.example/a\\b\\\\c\\u0041\\",
      "https://app.brenk.example/<!--<script>",
      "https://app.brenk.example/line\nbreak\r\u2028\u2029\t\x01\x7f",
      "https://app.brenk.example/مخزن?x=&amp;y='z'",
      "https://app.brenk.example/{{TITLE}}",
  };
  for (const auto& address : addresses) {
    const std::string page = build_offline_page({"Code Repository", address}, 13);
    // The only end of a script element is the page's own.
    EXPECT_EQ(page.find("</script"), page.rfind("</script>")) << address;
    const auto seen = run_page_script(page);
    EXPECT_EQ(seen["replaced"], nlohmann::json::array({address, address})) << address;
    EXPECT_EQ(seen["periods"], nlohmann::json::array({10000})) << address;
  }
}

}  // namespace
}  // namespace brenk::shell
