// From a Python object to an ImageView: a PIL image through NumPy, gray
// pixels as they are (the front end binarizes and straightens them), bool
// pixels packed to the 1-bit rows the reader serves without a copy of its own.
#include "images.hpp"

#include <climits>
#include <cmath>
#include <string>

namespace py = pybind11;

namespace zorbel::python {

namespace {

bool is_pil_image(const py::handle& obj) {
  return !py::isinstance<py::array>(obj) && py::hasattr(obj, "mode") && py::hasattr(obj, "convert") &&
         py::hasattr(obj, "info");
}

// A PIL image's resolution when it says one (info["dpi"]), else 0.
int pil_dpi(const py::handle& image) {
  const py::object info = image.attr("info");
  if (!py::isinstance<py::dict>(info) || !info.contains("dpi")) return 0;
  const py::object dpi = info["dpi"];
  const py::object x = py::isinstance<py::tuple>(dpi) && py::len(dpi) > 0 ? py::object(dpi[py::int_(0)]) : dpi;
  const double value = x.cast<double>();
  return value >= 1 && value < 100000 ? static_cast<int>(std::lround(value)) : 0;
}

// Mode "1" stays bool, mode "L" gray; any other mode becomes gray.
py::array pil_pixels(const py::handle& image) {
  const std::string mode = py::str(image.attr("mode"));
  const py::object usable = mode == "1" || mode == "L" ? py::reinterpret_borrow<py::object>(image)
                                                       : image.attr("convert")("L");
  return py::module_::import("numpy").attr("asarray")(usable);
}

int dimension(const py::array& a, int axis) {
  const py::ssize_t n = a.shape(axis);
  if (n > INT_MAX) throw py::value_error("the page is too large: more than 2147483647 pixels along a side");
  return static_cast<int>(n);
}

// True is paper: a clear pixel leaves its bit clear, a dark one sets it.
// The pixels are read as bytes, any byte but 0 true: a PIL image of mode
// "1" hands NumPy its bytes 0 and 255 as they are, which no C++ bool may hold.
std::vector<uint8_t> packed(const py::array_t<bool, py::array::c_style>& a, int width, int height) {
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  std::vector<uint8_t> bits(stride * static_cast<std::size_t>(height), 0);
  const auto* p = reinterpret_cast<const uint8_t*>(a.data());
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x, ++p)
      if (!*p) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
  }
  return bits;
}

}  // namespace

PageImage page_image(const py::handle& image, int dpi, bool inverted) {
  py::array a;
  if (is_pil_image(image)) {
    if (dpi == 0) dpi = pil_dpi(image);
    a = pil_pixels(image);
  } else if (py::isinstance<py::array>(image)) {
    a = py::reinterpret_borrow<py::array>(image);
  } else {
    throw py::type_error("a page is a NumPy array or a PIL image, not " +
                         std::string(py::str(py::type::handle_of(image).attr("__name__"))));
  }
  if (a.ndim() != 2)
    throw py::value_error("a page is a 2-dimensional array (height, width), not one of " + std::to_string(a.ndim()) +
                          " dimensions");
  const char kind = a.dtype().kind();
  PageImage page;
  page.view.inverted = inverted;
  page.view.dpi = dpi;
  if (kind == 'b') {
    const auto bools = py::array_t<bool, py::array::c_style>::ensure(a);
    page.view.width = dimension(bools, 1);
    page.view.height = dimension(bools, 0);
    page.bits = packed(bools, page.view.width, page.view.height);
    page.pixels = bools;
    page.view.data = page.bits.data();
    page.view.stride = static_cast<std::ptrdiff_t>((static_cast<std::size_t>(page.view.width) + 7) / 8);
    page.view.format = PixelFormat::bit1;
    return page;
  }
  if (kind != 'u' || a.itemsize() != 1)
    throw py::type_error("pixels of dtype " + std::string(py::str(a.dtype())) +
                         ": a page is uint8 gray (0 black, 255 white) or bool (True is paper)");
  const auto gray = py::array_t<uint8_t, py::array::c_style>::ensure(a);
  page.view.width = dimension(gray, 1);
  page.view.height = dimension(gray, 0);
  page.pixels = gray;
  page.view.data = gray.data();
  page.view.stride = page.view.width;
  page.view.format = PixelFormat::gray8;
  return page;
}

}  // namespace zorbel::python
