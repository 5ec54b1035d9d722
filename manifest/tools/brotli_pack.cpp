// Build-time Brotli compressor for the embedded assets: brotli_pack <in> <out>
#include <brotli/encode.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: brotli_pack <in> <out>\n";
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "brotli_pack: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<unsigned char> input((std::istreambuf_iterator<char>(in)), {});
  std::vector<unsigned char> output(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  size_t size = output.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             input.size(), input.data(), &size, output.data())) {
    std::cerr << "brotli_pack: compression failed for " << argv[1] << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(size));
  if (!out) {
    std::cerr << "brotli_pack: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
