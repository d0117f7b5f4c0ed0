// Scanner-format files written in the layouts the front end's readers must
// take (the libraries' own writers, and bytes laid out by hand where a
// header is to claim what no writer would write), from a Pattern: ink 30,
// paper 225, or black and white.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// The libraries' headers need FILE declared before them.
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "bitmap_fixture.hpp"
#include "support/pcx_fixture.hpp"

namespace zorbel::support {

// Renders a Pattern as PNG, JPEG or TIFF. The path-taking writers let libpng, libjpeg or libtiff
// produce the file, while the functions returning Bytes build or alter one in memory and leave
// saving to the caller. Sample values start from the two levels below or straight from the
// pattern's ink test. A kind is consulted twice, once for the header fields and once for packing
// samples, and the two choices must agree on depth, channels and polarity. In the library paths,
// header fields come before pixel data.
inline constexpr unsigned kInk = 30, kPaper = 225;

inline unsigned gray_at(const Pattern& p, int x, int y) { return p.at(x, y) ? kInk : kPaper; }
// The same with a scanner's noise of up to 12 levels either way: far from
// the threshold, but it keeps a compressor from shrinking the page to nothing.
inline unsigned noisy_gray_at(const Pattern& p, int x, int y) {
  // The noise is a hash of the position alone, so a pixel gets the same value on every run and in
  // every format. Unsigned arithmetic lets the products wrap harmlessly.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
  // The remainder 0..24 becomes -12..12, so ink lies in 18..42 and paper in 213..237, both within
  // a byte. The sum is done in int because n can be negative.
  const int n = static_cast<int>(h % 25u) - 12;
  return static_cast<unsigned>(static_cast<int>(gray_at(p, x, y)) + n);
}

// ----------------------------------------------------------------- PNG

enum class PngKind { gray8, gray16, gray1, gray_alpha16, rgb8, rgba8, palette4, interlaced_gray8 };

namespace detail {
// libpng requires that its error callback does not return; throwing meets that and carries the
// message out of write_png.
[[noreturn]] inline void png_throw(png_structp, png_const_charp msg) { throw std::runtime_error(msg); }
}  // namespace detail

// All rows are packed in memory before the file is opened. `noisy` changes only the kinds that
// store g: gray8, interlaced_gray8, gray16 and rgb8; the others take ink or paper straight from
// the pattern.
inline void write_png(const std::string& path, const Pattern& p, PngKind kind, bool noisy = false) {
  // These defaults describe 8-bit gray, which gray8 and interlaced_gray8 keep by falling through
  // to the default case.
  int color = PNG_COLOR_TYPE_GRAY, depth = 8, channels = 1;
  switch (kind) {
    case PngKind::gray16: depth = 16; break;
    case PngKind::gray1: depth = 1; break;
    case PngKind::gray_alpha16: color = PNG_COLOR_TYPE_GRAY_ALPHA, depth = 16, channels = 2; break;
    case PngKind::rgb8: color = PNG_COLOR_TYPE_RGB, channels = 3; break;
    case PngKind::rgba8: color = PNG_COLOR_TYPE_RGB_ALPHA, channels = 4; break;
    case PngKind::palette4: color = PNG_COLOR_TYPE_PALETTE, depth = 4; break;
    default: break;
  }
  const int bytes = depth == 16 ? 2 : 1;
  // Depths below 8 have one channel here and round up to whole bytes: 9 pixels take 2 bytes at 1
  // bit and 5 bytes at 4 bits. A gray_alpha16 pixel takes 4 bytes.
  const std::size_t rowbytes = depth < 8 ? static_cast<std::size_t>((p.w * depth + 7) / 8)
                                         : static_cast<std::size_t>(p.w * channels * bytes);
  // The zero fill matters: the 1-bit and 4-bit cases OR their pixels into the bytes, and other
  // cases leave some bytes untouched.
  std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(p.h), std::vector<png_byte>(rowbytes, 0));
  for (int y = 0; y < p.h; ++y) {
    png_byte* r = rows[static_cast<std::size_t>(y)].data();
    for (int x = 0; x < p.w; ++x) {
      const unsigned g = noisy ? noisy_gray_at(p, x, y) : gray_at(p, x, y);
      switch (kind) {
        case PngKind::gray1:
          if (!p.at(x, y)) r[x / 8] = static_cast<png_byte>(r[x / 8] | (0x80 >> (x % 8)));  // set = white
          break;
        // PNG stores 16-bit samples high byte first, so the gray level goes into the even byte:
        // ink becomes 0x1E5A.
        case PngKind::gray16: r[2 * x] = static_cast<png_byte>(g), r[2 * x + 1] = 0x5A; break;
        // Ink is 0x1E00 with alpha 0xFFFF. Paper is zero throughout, so a reader that ignored
        // alpha would see paper darker than ink.
        case PngKind::gray_alpha16:
          // Ink opaque; paper fully transparent over a black value.
          r[4 * x] = static_cast<png_byte>(p.at(x, y) ? kInk : 0), r[4 * x + 2] = r[4 * x + 3] = p.at(x, y) ? 0xFF : 0;
          break;
        // Blue stays at 200 for ink and paper alike; only red and green carry the pattern.
        case PngKind::rgb8: r[3 * x] = static_cast<png_byte>(g), r[3 * x + 1] = static_cast<png_byte>(g), r[3 * x + 2] = 200; break;
        case PngKind::rgba8:
          // Ink is an opaque dark blue. The next line clears paper's colour as well, so only alpha
          // tells that it is not black.
          r[4 * x] = 20, r[4 * x + 1] = 20, r[4 * x + 2] = 120, r[4 * x + 3] = p.at(x, y) ? 255 : 0;
          if (!p.at(x, y)) r[4 * x] = r[4 * x + 1] = r[4 * x + 2] = 0;
          break;
        case PngKind::palette4:  // entry 3 ink, entry 9 paper
          // The even pixel takes the high four bits: ink followed by paper gives 0x39.
          r[x / 2] = static_cast<png_byte>(r[x / 2] | ((p.at(x, y) ? 3 : 9) << (x % 2 == 0 ? 4 : 0)));
          break;
        default: r[x] = static_cast<png_byte>(g); break;
      }
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::png_throw, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.w), static_cast<png_uint_32>(p.h), depth, color,
               kind == PngKind::interlaced_gray8 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(16, png_color{0, 0, 0});
  if (kind == PngKind::palette4) {
    // The indices must match the 3 and 9 packed into the rows above; the other fourteen entries
    // stay black.
    palette[3] = png_color{10, 40, 60};
    palette[9] = png_color{240, 230, 200};
    png_set_PLTE(png, info, palette.data(), 16);
  }
  // 300 dots per inch divided by 0.0254 metres is about 11811 per metre.
  png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);  // 300 dpi
  // This writes the header chunks, so size, palette and resolution must be set before it.
  png_write_info(png, info);
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  // png_write_image makes the Adam7 passes itself when interlacing is on, which is why it needs
  // pointers to every row at once.
  png_write_image(png, ptrs.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A PNG chunk with its check value (CRC-32 of type and data).
inline void png_chunk(Bytes& out, const char* type, const Bytes& data) {
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  // The length counts the data alone, not the type or the check value: 13 for IHDR, 0 for IEND.
  be32(static_cast<uint32_t>(data.size()));
  // Exactly four characters of `type` are read, without a terminator. Type and data are joined
  // because the check value covers both but not the length.
  Bytes td(type, type + 4);
  td.insert(td.end(), data.begin(), data.end());
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : td) {
    crc ^= b;
    // The subtraction yields all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  out.insert(out.end(), td.begin(), td.end());
  be32(crc ^ 0xFFFFFFFFu);
}

// A PNG whose header claims w x h of `depth` bits and colour type `color`,
// with no image data after it.
inline Bytes png_claiming(uint32_t w, uint32_t h, int depth, int color) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
  // Depth and colour type go in unchecked, so combinations PNG does not allow can be claimed too.
  // The three zeros are the compression, filter and interlace methods.
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(color), 0, 0, 0});
  // png_chunk computes real check values, so a reader that verifies them still gets as far as the
  // claimed size.
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", Bytes{0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  png_chunk(out, "IEND", Bytes{});
  return out;
}

// ---------------------------------------------------------------- JPEG

enum class JpegKind { gray, colour, progressive, cmyk };

inline void write_jpeg(const std::string& path, const Pattern& p, JpegKind kind, bool noisy = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler prints a message and ends the process on a fatal error, so the libjpeg
  // calls below have no result to test.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(p.w);
  c.image_height = static_cast<JDIMENSION>(p.h);
  c.input_components = kind == JpegKind::gray ? 1 : kind == JpegKind::cmyk ? 4 : 3;
  // The input colour space must be set before jpeg_set_defaults, which derives the file's own
  // colour space from it.
  c.in_color_space = kind == JpegKind::gray ? JCS_GRAYSCALE : kind == JpegKind::cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 92, TRUE);
  if (kind == JpegKind::progressive) jpeg_simple_progression(&c);
  // Unit 1 means dots per inch. This follows jpeg_set_defaults, which resets the density. libjpeg
  // stores it in the JFIF marker, which it leaves out for CMYK, so that kind carries no
  // resolution.
  c.density_unit = 1;
  c.X_density = c.Y_density = 300;
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(p.w * c.input_components));
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const unsigned g = noisy ? noisy_gray_at(p, x, y) : gray_at(p, x, y);
      JSAMPLE* s = row.data() + x * c.input_components;
      if (kind == JpegKind::cmyk) {
        // Adobe's inverted values (libjpeg writes the Adobe marker): black ink only.
        s[0] = s[1] = s[2] = 255;
        s[3] = static_cast<JSAMPLE>(g);
      } else {
        // Equal components make a neutral gray, so the colour and progressive kinds hold the same
        // picture as gray, stored as colour.
        for (int k = 0; k < c.input_components; ++k) s[k] = static_cast<JSAMPLE>(g);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// The same bytes with the frame header's size set to w x h: what the file
// claims, whatever data follows.
inline Bytes jpeg_claiming(Bytes jpeg, uint16_t w, uint16_t h) {
  // The walk starts behind the two-byte start marker. A segment's length counts its own two bytes
  // but not the marker's, hence the step of 2 + len: a segment of length 16 at 2 leads to 20. The
  // bound keeps the furthest access, i + 8, inside the buffer.
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    const uint8_t m = jpeg[i + 1];
    const std::size_t len = static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
    // These mark baseline, extended sequential and progressive frames. Height comes before width,
    // after the precision byte at i + 4.
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      jpeg[i + 5] = static_cast<uint8_t>(h >> 8), jpeg[i + 6] = static_cast<uint8_t>(h);
      jpeg[i + 7] = static_cast<uint8_t>(w >> 8), jpeg[i + 8] = static_cast<uint8_t>(w);
      return jpeg;
    }
    i += 2 + len;
  }
  throw std::runtime_error("no frame header");
}

// ---------------------------------------------------------------- TIFF

enum class TiffKind {
  g4,            // 1 bit, min-is-white, CCITT G4 (a scanner's black and white)
  bits_black,    // 1 bit, min-is-black, uncompressed
  gray8_lzw,     // 8-bit gray, LZW, strips of 5 rows
  gray16,        // 16-bit gray
  gray4,         // 4-bit gray
  gray_alpha8,   // gray and unassociated alpha
  rgb8,          // RGB, contiguous
  rgb16,         // 16-bit RGB
  palette8,      // colour map
  cmyk8,         // separated, CMYK
  tiled_gray8,   // tiles of 16 x 16: libtiff's RGBA reader
  planar_rgb8,   // RGB in separate planes: libtiff's RGBA reader
  jpeg_ycbcr,    // JPEG-compressed YCbCr
};

namespace detail {
// Writes one page into an open file: tags first, then strips or tiles, then the directory.
inline void tiff_page(TIFF* t, const Pattern& p, TiffKind kind) {
  uint16_t bps = 8, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
  switch (kind) {
    case TiffKind::g4: bps = 1, photometric = PHOTOMETRIC_MINISWHITE, compression = COMPRESSION_CCITTFAX4; break;
    case TiffKind::bits_black: bps = 1; break;
    case TiffKind::gray8_lzw: compression = COMPRESSION_LZW; break;
    case TiffKind::gray16: bps = 16; break;
    case TiffKind::gray4: bps = 4; break;
    case TiffKind::gray_alpha8: spp = 2; break;
    case TiffKind::rgb8: case TiffKind::planar_rgb8: spp = 3, photometric = PHOTOMETRIC_RGB; break;
    case TiffKind::rgb16: spp = 3, bps = 16, photometric = PHOTOMETRIC_RGB; break;
    case TiffKind::palette8: photometric = PHOTOMETRIC_PALETTE; break;
    case TiffKind::cmyk8: spp = 4, photometric = PHOTOMETRIC_SEPARATED; break;
    case TiffKind::jpeg_ycbcr: spp = 3, photometric = PHOTOMETRIC_YCBCR, compression = COMPRESSION_JPEG; break;
    default: break;
  }
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.h));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, kind == TiffKind::planar_rgb8 ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 400.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 400.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (kind == TiffKind::gray_alpha8) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (kind == TiffKind::jpeg_ycbcr) {
    // The JPEG tags exist only once the compression is set to JPEG, so this block must stay below
    // that call.
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 92);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // the writer takes RGB rows
  }
  std::vector<uint16_t> map_r(256, 0), map_g(256, 0), map_b(256, 0);
  if (kind == TiffKind::palette8) {
    // Colour map entries are 16 bits wide, hence the shift. Indices 7 and 200 must match those
    // row_of stores.
    map_r[7] = 10 << 8, map_g[7] = 40 << 8, map_b[7] = 60 << 8;          // ink
    map_r[200] = 240 << 8, map_g[200] = 230 << 8, map_b[200] = 200 << 8;  // paper
    TIFFSetField(t, TIFFTAG_COLORMAP, map_r.data(), map_g.data(), map_b.data());
  }
  // One row of samples of plane `plane` (all planes when contiguous).
  auto row_of = [&](int y, int plane) {
    // Separate planes hold one sample per pixel in a row; contiguous rows hold all spp of them.
    const int n = kind == TiffKind::planar_rgb8 ? 1 : spp;
    std::vector<uint8_t> r(static_cast<std::size_t>((p.w * n * bps + 7) / 8), 0);
    for (int x = 0; x < p.w; ++x) {
      const unsigned g = gray_at(p, x, y);
      switch (kind) {
        // Min-is-white makes a set bit ink; bits_black below sets the paper bits instead.
        case TiffKind::g4: if (p.at(x, y)) r[x / 8] = static_cast<uint8_t>(r[x / 8] | (0x80 >> (x % 8))); break;
        case TiffKind::bits_black: if (!p.at(x, y)) r[x / 8] = static_cast<uint8_t>(r[x / 8] | (0x80 >> (x % 8))); break;
        // libtiff takes 16-bit samples in the machine's byte order, so the value is copied whole
        // rather than byte by byte.
        case TiffKind::gray16: { const uint16_t v = static_cast<uint16_t>(g << 8 | 0x77); std::memcpy(&r[2 * x], &v, 2); } break;
        case TiffKind::rgb16:
          for (int k = 0; k < 3; ++k) { const uint16_t v = static_cast<uint16_t>(g << 8); std::memcpy(&r[6 * x + 2 * k], &v, 2); }
          break;
        // The top four bits are kept: ink 30 becomes 1, paper 225 becomes 14.
        case TiffKind::gray4: r[x / 2] = static_cast<uint8_t>(r[x / 2] | ((g >> 4) << (x % 2 == 0 ? 4 : 0))); break;
        case TiffKind::gray_alpha8: r[2 * x] = static_cast<uint8_t>(p.at(x, y) ? kInk : 0), r[2 * x + 1] = p.at(x, y) ? 255 : 0; break;
        case TiffKind::rgb8: case TiffKind::jpeg_ycbcr: for (int k = 0; k < 3; ++k) r[3 * x + k] = static_cast<uint8_t>(g); break;
        case TiffKind::planar_rgb8: r[x] = static_cast<uint8_t>(plane == 2 ? 200 : g); break;
        case TiffKind::palette8: r[x] = p.at(x, y) ? 7 : 200; break;
        // In TIFF 0 means no ink, so black is 255 - g: 225 for ink, 30 for paper. The JPEG writer
        // uses the opposite sense.
        case TiffKind::cmyk8: r[4 * x] = r[4 * x + 1] = r[4 * x + 2] = 0, r[4 * x + 3] = static_cast<uint8_t>(255 - g); break;
        default: r[x] = static_cast<uint8_t>(g); break;
      }
    }
    return r;
  };
  if (kind == TiffKind::tiled_gray8) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
    std::vector<uint8_t> tile(256);
    // Tiles are always full size, so positions past the right or bottom edge are filled with
    // paper. A page 20 wide takes two tiles across, with columns 20..31 padded.
    for (int ty = 0; ty < p.h; ty += 16)
      for (int tx = 0; tx < p.w; tx += 16) {
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            tile[static_cast<std::size_t>(y * 16 + x)] =
                static_cast<uint8_t>(tx + x < p.w && ty + y < p.h ? gray_at(p, tx + x, ty + y) : kPaper);
        TIFFWriteTile(t, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0);
      }
  } else {
    // With 2 x 2 subsampling a JPEG block row covers 16 lines, so strips must be a multiple of
    // that. G4 puts the page into one strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kind == TiffKind::jpeg_ycbcr ? 16u : kind == TiffKind::g4 ? static_cast<uint32_t>(p.h) : 5u);
    for (int plane = 0; plane < (kind == TiffKind::planar_rgb8 ? 3 : 1); ++plane)
      for (int y = 0; y < p.h; ++y) {
        std::vector<uint8_t> r = row_of(y, plane);
        if (TIFFWriteScanline(t, r.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(plane)) < 0)
          throw std::runtime_error("TIFFWriteScanline failed");
      }
  }
  // Closes this page's directory and starts an empty one, so the next page inherits none of these
  // tags.
  TIFFWriteDirectory(t);
}
}  // namespace detail

// Pages in one file, each its directory after its data (as libtiff writes).
inline void write_tiff(const std::string& path, const std::vector<Pattern>& pages, TiffKind kind) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) throw std::runtime_error("cannot write " + path);
  for (const Pattern& p : pages) detail::tiff_page(t, p, kind);
  TIFFClose(t);
}

// A little-endian TIFF laid out by hand, its directory before the data (as
// scanners and Ghostscript write it): 8-bit gray, min-is-black, uncompressed,
// `rows_per_strip` rows a strip; w and h as the header claims them, the
// strips for `p` (empty: no data at all).
inline Bytes tiff_by_hand(uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric,
                          const Pattern* p, uint32_t rows_per_strip) {
  // Rounds up, so 12 rows at 5 a strip give 3 strips. Without a pattern one strip is declared and
  // no pixels follow; with one, rows_per_strip must not be 0.
  const uint32_t strips = p != nullptr ? (h + rows_per_strip - 1) / rows_per_strip : 1;
  const uint16_t entries = 10;
  // The directory at 8 takes 2 + 120 + 4 bytes, so the arrays start at 134. Each strip needs a
  // 4-byte offset and a 4-byte count, so 3 strips put the data at 158.
  const uint32_t ifd = 8, arrays = ifd + 2 + entries * 12 + 4, data = arrays + 8 * strips;
  Bytes out(data, 0);
  auto put16 = [&](uint32_t at, uint32_t v) { out[at] = static_cast<uint8_t>(v), out[at + 1] = static_cast<uint8_t>(v >> 8); };
  auto put32 = [&](uint32_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  out[0] = out[1] = 'I', out[2] = 42, put32(4, ifd);
  put16(ifd, entries);
  uint32_t e = ifd + 2;
  // Calls must come in ascending tag order, as TIFF demands, and number exactly `entries`. A SHORT
  // can be written as 32 bits because little-endian order puts it in the field's first two bytes.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(e, tag), put16(e + 2, type), put32(e + 4, count), put32(e + 8, value);
    e += 12;
  };
  // The pixel loop below appends one byte per pixel, so a pattern goes with bps 8 and spp 1.
  const uint32_t row_bytes = w * spp * bps / 8;
  entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, w);
  entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, h);
  entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, bps);  // all samples alike: one value
  entry(TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE);
  entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, photometric);
  // A single offset fits in the entry itself; several go into the array, with the entry pointing
  // there. The byte counts follow the same rule.
  entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, strips, strips == 1 ? data : arrays);
  entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, spp);
  entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, rows_per_strip);
  entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, strips, strips == 1 ? rows_per_strip * row_bytes : arrays + 4 * strips);
  entry(TIFFTAG_PLANARCONFIG, TIFF_SHORT, 1, PLANARCONFIG_CONTIG);
  put32(e, 0);  // no next page
  if (p == nullptr) return out;
  for (uint32_t s = 0; s < strips; ++s) {
    // The last strip holds what is left: 12 rows at 5 a strip give 5, 5 and 2.
    const uint32_t rows = std::min(rows_per_strip, h - s * rows_per_strip);
    if (strips > 1) put32(arrays + 4 * s, data + s * rows_per_strip * row_bytes), put32(arrays + 4 * strips + 4 * s, rows * row_bytes);
  }
  // `out` is exactly `data` bytes long here, so the first pixel appended lands at the first
  // strip's offset.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) out.push_back(static_cast<uint8_t>(gray_at(*p, static_cast<int>(x), static_cast<int>(y))));
  return out;
}

}  // namespace zorbel::support
