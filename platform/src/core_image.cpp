// The image group: decoded images held in the resource table as straight-alpha RGBA.
#include <brenk/platform/context.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core_groups.h"

namespace brenk::platform {
namespace {

struct ImageResource : Resource {
  Image image;
};

Json new_image(Image image) {
  auto r = std::make_shared<ImageResource>();
  r->image = std::move(image);
  return Json(ResourceTable::shared().add(std::move(r)));
}

Image from_pixbuf(GdkPixbuf* pixbuf) {
  Image img;
  img.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  img.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  img.rgba.reserve(static_cast<std::size_t>(img.width) * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const guchar* p = row + static_cast<std::size_t>(x) * channels;
      img.rgba.insert(img.rgba.end(), {p[0], p[1], p[2], alpha ? p[3] : guchar(255)});
    }
  }
  return img;
}

Result<Json> pixbuf_result(const Invocation& inv, GdkPixbuf* pixbuf, GError* error) {
  if (!pixbuf) {
    std::string why = error ? error->message : "unknown image format";
    if (error) g_error_free(error);
    return make_error(inv.name + ": " + why);
  }
  Json rid = new_image(from_pixbuf(pixbuf));
  g_object_unref(pixbuf);
  return rid;
}

Result<Json> image_new(const Invocation& inv) {
  auto rgba = required_bytes(inv, "rgba");
  if (!rgba) return Error{rgba.error()};
  auto width = required_u64(inv, "width");
  if (!width) return Error{width.error()};
  auto height = required_u64(inv, "height");
  if (!height) return Error{height.error()};
  if (*width > 65535 || *height > 65535 || rgba->size() != *width * *height * 4)
    return make_error(inv.name + ": the pixel data does not fit " + std::to_string(*width) + "x" +
                      std::to_string(*height));
  return new_image(Image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                         std::move(*rgba)});
}

Result<Json> image_from_bytes(const Invocation& inv) {
  auto bytes = required_bytes(inv, "bytes");
  if (!bytes) return Error{bytes.error()};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), &error);
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf_result(inv, pixbuf, error);
}

Result<Json> image_from_path(const Invocation& inv) {
  auto path = inv.args.required_string("path");
  if (!path) return Error{path.error()};
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path->c_str(), &error);
  return pixbuf_result(inv, pixbuf, error);
}

Result<std::shared_ptr<ImageResource>> image_arg(const Invocation& inv) {
  auto rid = required_u64(inv, "rid");
  if (!rid) return Error{rid.error()};
  auto img = *rid > UINT32_MAX
                 ? nullptr
                 : ResourceTable::shared().get_as<ImageResource>(static_cast<std::uint32_t>(*rid));
  if (!img) return make_error(inv.name + ": no image " + std::to_string(*rid));
  return img;
}

Result<Json> image_rgba(const Invocation& inv) {
  auto img = image_arg(inv);
  if (!img) return Error{img.error()};
  return Json((*img)->image.rgba);
}

Result<Json> image_size(const Invocation& inv) {
  auto img = image_arg(inv);
  if (!img) return Error{img.error()};
  return Json{{"width", (*img)->image.width}, {"height", (*img)->image.height}};
}

constexpr CoreEntry kImage[] = {
    {"from_bytes", image_from_bytes},
    {"from_path", image_from_path},
    {"new", image_new},
    {"rgba", image_rgba},
    {"size", image_size},
};

}  // namespace

bool handle_image_command(std::string_view command, Invocation& inv) {
  return run_core_command(kImage, command, inv);
}

}  // namespace brenk::platform
