// The application's icon artwork, drawn from a few geometric shapes so that every size comes
// out of the same description, byte for byte the same on every run.
//
//   make_icons --write <dir>                 writes 32x32.png, 128x128.png, 128x128@2x.png,
//                                            icon.png and icon.ico into <dir>
//   make_icons --window-icon <ico> <out>     writes the .ico's 16x16 image as top-down RGBA
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "make_icons: " << message << "\n";
  std::exit(1);
}

struct Vec {
  double x, y;
};

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// Signed distance to a rounded square spanning [lo, hi] on both axes.
double rounded_square(Vec p, double lo, double hi, double radius) {
  double c = (lo + hi) / 2, half = (hi - lo) / 2 - radius;
  double qx = std::abs(p.x - c) - half, qy = std::abs(p.y - c) - half;
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Signed distance to a stroke of half-width w from a to b with round caps.
double stroke(Vec p, Vec a, Vec b, double w) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t = clamp01(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy));
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy) - w;
}

// The logo: a blue tile holding a white "< / >" mark, in unit coordinates.
double mark_distance(Vec p) {
  const double w = 0.042;
  double d = stroke(p, {0.34, 0.32}, {0.17, 0.50}, w);
  d = std::min(d, stroke(p, {0.17, 0.50}, {0.34, 0.68}, w));
  d = std::min(d, stroke(p, {0.66, 0.32}, {0.83, 0.50}, w));
  d = std::min(d, stroke(p, {0.83, 0.50}, {0.66, 0.68}, w));
  d = std::min(d, stroke(p, {0.555, 0.30}, {0.445, 0.70}, w));
  return d;
}

// Straight-alpha RGBA, rows top to bottom.
Bytes draw(int size) {
  Bytes rgba(static_cast<size_t>(size) * size * 4);
  const double px = 1.0 / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Vec p{(x + 0.5) * px, (y + 0.5) * px};
      double tile = clamp01(0.5 - rounded_square(p, 0.06, 0.94, 0.2) / px);
      double mark = clamp01(0.5 - mark_distance(p) / px);
      double t = clamp01((p.x + p.y) / 2);  // diagonal gradient, light top left
      double r = 0x2f + (0x10 - 0x2f) * t, g = 0x81 + (0x3f - 0x81) * t,
             b = 0xf7 + (0xa8 - 0xf7) * t;
      r += (255 - r) * mark;
      g += (255 - g) * mark;
      b += (255 - b) * mark;
      unsigned char* out = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      unsigned char a = static_cast<unsigned char>(std::lround(tile * 255));
      out[0] = a ? static_cast<unsigned char>(std::lround(r)) : 0;
      out[1] = a ? static_cast<unsigned char>(std::lround(g)) : 0;
      out[2] = a ? static_cast<unsigned char>(std::lround(b)) : 0;
      out[3] = a;
    }
  }
  return rgba;
}

void put32be(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
void put16le(Bytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32le(Bytes& out, uint32_t v) {
  put16le(out, v & 0xffff);
  put16le(out, v >> 16);
}

void png_chunk(Bytes& out, const char* type, const Bytes& data) {
  put32be(out, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32be(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

Bytes encode_png(const Bytes& rgba, int size) {
  const size_t stride = static_cast<size_t>(size) * 4;
  Bytes raw;
  raw.reserve((stride + 1) * size);
  for (int y = 0; y < size; ++y) {
    raw.push_back(4);  // Paeth filter on every row
    const unsigned char* row = &rgba[y * stride];
    const unsigned char* up = y ? &rgba[(y - 1) * stride] : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      int a = i >= 4 ? row[i - 4] : 0, b = up ? up[i] : 0, c = (up && i >= 4) ? up[i - 4] : 0;
      raw.push_back(static_cast<unsigned char>(row[i] - paeth(a, b, c)));
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    fail("zlib failed");
  packed.resize(packed_size);

  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32be(header, size);
  put32be(header, size);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", {});
  return out;
}

// A 32-bit device-independent bitmap as icons store it: double height, bottom-up BGRA rows,
// then the 1-bit AND mask (set where the pixel is fully transparent).
Bytes encode_dib(const Bytes& rgba, int size) {
  Bytes out;
  const uint32_t mask_stride = ((size + 31) / 32) * 4;
  put32le(out, 40);
  put32le(out, size);
  put32le(out, size * 2);
  put16le(out, 1);
  put16le(out, 32);
  put32le(out, 0);  // uncompressed
  put32le(out, static_cast<uint32_t>(size * size * 4 + mask_stride * size));
  for (int i = 0; i < 4; ++i) put32le(out, 0);
  for (int y = size - 1; y >= 0; --y)
    for (int x = 0; x < size; ++x) {
      const unsigned char* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  for (int y = size - 1; y >= 0; --y) {
    Bytes row(mask_stride, 0);
    for (int x = 0; x < size; ++x)
      if (rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] == 0)
        row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

Bytes encode_ico() {
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  std::vector<Bytes> images;
  for (int s : sizes) images.push_back(s == 256 ? encode_png(draw(s), s) : encode_dib(draw(s), s));
  Bytes out;
  put16le(out, 0);
  put16le(out, 1);  // icon
  put16le(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<unsigned char>(sizes[i] & 0xff));  // 256 is written as 0
    out.push_back(static_cast<unsigned char>(sizes[i] & 0xff));
    out.push_back(0);
    out.push_back(0);
    put16le(out, 1);
    put16le(out, 32);
    put32le(out, static_cast<uint32_t>(images[i].size()));
    put32le(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path);
}

uint32_t get16(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) fail("truncated icon file");
  return b[at] | (b[at + 1] << 8);
}
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | (get16(b, at + 2) << 16); }

// The 16x16 32-bit bitmap of an .ico as top-down RGBA.
Bytes window_icon_from_ico(const Bytes& ico) {
  if (get16(ico, 0) != 0 || get16(ico, 2) != 1) fail("not an icon file");
  const uint32_t count = get16(ico, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    if (get16(ico, entry) != (16 | (16 << 8)) || get16(ico, entry + 6) != 32) continue;
    const uint32_t size = get32(ico, entry + 8), offset = get32(ico, entry + 12);
    if (offset + size > ico.size() || size < 40 + 1024) fail("icon image out of bounds");
    if (get32(ico, offset) != 40 || get32(ico, offset + 4) != 16 || get32(ico, offset + 8) != 32 ||
        get16(ico, offset + 14) != 32 || get32(ico, offset + 16) != 0)
      fail("the 16x16 image is not an uncompressed 32-bit bitmap");
    Bytes rgba(1024);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const unsigned char* p = &ico[offset + 40 + ((15 - y) * 16 + x) * 4];
        unsigned char* q = &rgba[(y * 16 + x) * 4];
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        q[3] = p[3];
      }
    return rgba;
  }
  fail("no 16x16 32-bit image in the icon file");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::string dir = argv[2];
    write_file(dir + "/32x32.png", encode_png(draw(32), 32));
    write_file(dir + "/128x128.png", encode_png(draw(128), 128));
    write_file(dir + "/128x128@2x.png", encode_png(draw(256), 256));
    write_file(dir + "/icon.png", encode_png(draw(512), 512));
    write_file(dir + "/icon.ico", encode_ico());
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--window-icon") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) fail(std::string("cannot read ") + argv[2]);
    Bytes ico((std::istreambuf_iterator<char>(in)), {});
    write_file(argv[3], window_icon_from_ico(ico));
    return 0;
  }
  std::cerr << "usage: make_icons --write <dir> | --window-icon <ico> <out>\n";
  return 1;
}
