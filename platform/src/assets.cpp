// The embedded assets as the local content scheme serves them.
#include <brenk/platform/context.h>
#include <brotli/decode.h>

namespace brenk::platform {
namespace {

std::optional<std::string> decompress(std::span<const unsigned char> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  const uint8_t* next_in = stored.data();
  size_t avail_in = stored.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[4096];
    uint8_t* next_out = buffer;
    size_t avail_out = sizeof buffer;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // A truncated stream asks for more input that will never come: that is a failure too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> lookup_asset(const std::vector<EmbeddedAsset>& assets,
                                        std::string_view path) {
  std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  for (const auto& asset : assets)
    if (asset.path == key) return decompress(asset.stored);
  return std::nullopt;
}

std::optional<std::string> resolve_local_page(const std::vector<EmbeddedAsset>& assets,
                                              std::string_view path) {
  std::string page(path);
  if (page.ends_with('/')) page.pop_back();
  if (page.empty() || page == "/") page = "index.html";
  for (const std::string& candidate : {page, page + ".html", page + "/index.html"})
    if (auto content = lookup_asset(assets, candidate)) return content;
  return lookup_asset(assets, "index.html");
}

}  // namespace brenk::platform
