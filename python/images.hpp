// A page handed in from Python as the reader takes it: a NumPy array of
// uint8 gray (0 black, 255 white) or of bool (True is paper, as a PIL image
// of mode "1" gives it), or a PIL image of any mode.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "zorbel/read.hpp"

namespace zorbel::python {

// The view and what it points into, kept as long as the view is read.
struct PageImage {
  pybind11::array pixels;     // the gray pixels (C order), or the bool array
  std::vector<uint8_t> bits;  // a bool array packed: rows of (width + 7) / 8 bytes, a set bit is ink
  ImageView view;
};

// The page of `image` (TypeError or ValueError for anything else); `dpi`
// 0 takes a PIL image's own, `inverted` reads a page printed light on dark.
PageImage page_image(const pybind11::handle& image, int dpi, bool inverted);

}  // namespace zorbel::python
