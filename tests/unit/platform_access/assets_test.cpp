#include <brenk/platform/context.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

namespace brenk::platform {
namespace {

// Asset tables built here, with their compressed bytes kept alive by the fixture.
class Assets : public ::testing::Test {
 protected:
  void add(const std::string& path, const std::string& content) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    size_t size = out.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, content.size(),
                                      reinterpret_cast<const uint8_t*>(content.data()), &size,
                                      out.data()));
    out.resize(size);
    stored_.push_back(std::move(out));
    assets_.push_back({path, stored_.back()});
  }
  void add_raw(const std::string& path, std::vector<unsigned char> bytes) {
    stored_.push_back(std::move(bytes));
    assets_.push_back({path, stored_.back()});
  }
  std::deque<std::vector<unsigned char>> stored_;
  std::vector<EmbeddedAsset> assets_;
};

TEST_F(Assets, LookupComparesWithALeadingSlashAndDecompresses) {
  const std::string big(100000, 'x');
  add("/index.html", "stub");
  add("/big.txt", big);
  EXPECT_EQ(lookup_asset(assets_, "index.html"), "stub");
  EXPECT_EQ(lookup_asset(assets_, "/index.html"), "stub");
  EXPECT_EQ(lookup_asset(assets_, "big.txt"), big);  // more than one output buffer
  EXPECT_EQ(lookup_asset(assets_, "//index.html"), std::nullopt);
  EXPECT_EQ(lookup_asset(assets_, "Index.html"), std::nullopt);
  EXPECT_EQ(lookup_asset(assets_, ""), std::nullopt);
}

TEST_F(Assets, BrokenStreamFailsTheLookup) {
  add("/index.html", std::string(2000, 'a') + "the end");
  auto truncated = stored_.back();
  truncated.resize(truncated.size() / 2);
  add_raw("/cut.html", truncated);
  add_raw("/junk.html", {0xff, 0xfe, 0xfd, 0xfc});
  EXPECT_EQ(lookup_asset(assets_, "/cut.html"), std::nullopt);
  EXPECT_EQ(lookup_asset(assets_, "/junk.html"), std::nullopt);
}

TEST_F(Assets, LocalPagesResolveThroughTheFallbacks) {
  add("/index.html", "root");
  add("/about", "about exact");
  add("/guide.html", "guide page");
  add("/docs/index.html", "docs index");
  struct Case {
    const char* path;
    const char* content;
  } cases[] = {
      {"", "root"},
      {"/", "root"},
      {"index.html", "root"},
      {"/about", "about exact"},
      {"/about/", "about exact"},
      {"/guide", "guide page"},
      {"guide/", "guide page"},
      {"/docs", "docs index"},
      {"/docs/", "docs index"},
      {"/no/such/page", "root"},
      {"/app.js", "root"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_local_page(assets_, c.path), c.content) << c.path;
}

TEST_F(Assets, NoPageAtAllResolvesToNothing) {
  add("/other.html", "x");
  EXPECT_EQ(resolve_local_page(assets_, "/missing"), std::nullopt);
}

}  // namespace
}  // namespace brenk::platform
