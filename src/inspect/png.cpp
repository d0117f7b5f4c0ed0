// Picture files: PNG through libpng (deflate-compressed: the picture is
// mostly white paper and gray ink, a few hundred kilobytes for a page that
// takes 46 MB as pixels), and PPM.
#include <png.h>

#include <string>

#include "zorbel/inspect.hpp"

namespace zorbel::inspect {

std::string png_bytes(const Picture& pic) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pic.width);
  image.height = static_cast<png_uint_32>(pic.height);
  image.format = PNG_FORMAT_RGB;
  // The largest PNG these pixels can make: one pass, written in place.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string out(size, '\0');
  const png_int_32 row = static_cast<png_int_32>(pic.width) * 3;
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pic.rgb.data(), row, nullptr)) {
    png_image_free(&image);
    return {};
  }
  out.resize(size);
  return out;
}

std::string ppm_bytes(const Picture& pic) {
  std::string s = "P6\n" + std::to_string(pic.width) + " " + std::to_string(pic.height) + "\n255\n";
  s.append(reinterpret_cast<const char*>(pic.rgb.data()), pic.rgb.size());
  return s;
}

}  // namespace zorbel::inspect
