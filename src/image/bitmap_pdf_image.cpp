// A page that is one scanned image (what a scanner and zorbel-print write),
// its image taken out instead of drawn: qpdf reads the page's objects and
// content and undoes the image's filters, libjpeg decodes a JPEG, libtiff
// a CCITT group 4 image (a scanner's black and white), handed to it as the
// one strip of a TIFF that libtiff writes around the data. Drawing
// the same page costs some ten times as much, and a 1-bit scan stays 1 bit.
// Everything here runs in the worker that draws pages (bitmap_render.cpp).
// qpdf's old PointerHolder is left out: std::shared_ptr throughout.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf_image.hpp"

namespace zorbel::bitmap {

struct PdfObjects {
  QPDF pdf;
  std::vector<QPDFPageObjectHelper> pages;
  QPDFObjectHandle image;  // the image of the page looked at last
};

void PdfObjectsFree::operator()(PdfObjects* p) const { delete p; }

namespace {

// The image's edges may lie this share of the page's side off the page's:
// a scan is placed over the whole page, give or take the rounding of its size.
constexpr double kCover = 0.02;

// What the content of a page does that matters here.
struct PageDrawing : QPDFObjectHandle::ParserCallbacks {
  std::vector<QPDFMatrix> saved;
  QPDFMatrix ctm;
  std::vector<QPDFObjectHandle> operands;
  int images = 0;          // images drawn: XObjects and inline ones
  std::string image_name;  // the XObject of the first
  QPDFMatrix image_ctm;
  bool other = false;      // anything drawn but text and images: the page is drawn
  bool filled = false;     // a fill colour set before the image: a mask would paint in it

  std::map<std::string, QPDFObjectHandle> xobject_images, forms;
  QPDFObjectHandle states;  // the page's /ExtGState resources

  void handleObject(QPDFObjectHandle obj) override {
    if (!obj.isOperator()) {
      if (operands.size() < 8) operands.push_back(obj);
      return;
    }
    op(obj.getOperatorValue());
    operands.clear();
    if (other || images > 1) terminateParsing();
  }
  void handleEOF() override {}

  void op(const std::string& o) {
    if (o == "q") {
      if (saved.size() < 64) saved.push_back(ctm);
    } else if (o == "Q") {
      if (!saved.empty()) ctm = saved.back(), saved.pop_back();
    } else if (o == "cm") {
      double m[6];
      if (operands.size() != 6) return;
      for (int i = 0; i < 6; ++i) {
        if (!operands[static_cast<std::size_t>(i)].isNumber()) return;
        m[i] = operands[static_cast<std::size_t>(i)].getNumericValue();
      }
      ctm.concat(QPDFMatrix(m[0], m[1], m[2], m[3], m[4], m[5]));
    } else if (o == "Do") {
      if (operands.size() != 1 || !operands[0].isName()) return;
      const std::string name = operands[0].getName();
      if (forms.count(name) != 0) {
        other = true;  // what a form draws is not looked into
      } else if (xobject_images.count(name) != 0) {
        if (images++ == 0) image_name = name, image_ctm = ctm;
      }
    } else if (o == "BI" || o == "ID" || o == "EI") {
      if (o == "BI") ++images;
    } else if (o == "gs") {
      other = other || !plain_state();
    } else if (o == "Tr") {
      // Modes 4 to 7 add the text to the clip: what comes after is cut by it.
      other = other || operands.size() != 1 || !operands[0].isInteger() || operands[0].getIntValueAsInt() >= 4;
    } else if (!harmless(o)) {
      other = true;
    } else if (images == 0 && (o == "g" || o == "rg" || o == "k" || o == "cs" || o == "sc" || o == "scn")) {
      filled = true;
    }
  }

  // A graphics state that changes nothing of how an image comes out: no soft
  // mask, no blend mode but the normal one, no transparency.
  bool plain_state() {
    if (operands.size() != 1 || !operands[0].isName() || !states.isDictionary()) return false;
    QPDFObjectHandle gs = states.getKey(operands[0].getName());
    if (!gs.isDictionary()) return false;
    QPDFObjectHandle smask = gs.getKey("/SMask"), bm = gs.getKey("/BM");
    if (!smask.isNull() && !(smask.isName() && smask.getName() == "/None")) return false;
    if (!bm.isNull() && !(bm.isName() && (bm.getName() == "/Normal" || bm.getName() == "/Compatible"))) return false;
    for (const char* alpha : {"/CA", "/ca"}) {
      QPDFObjectHandle a = gs.getKey(alpha);
      if (!a.isNull() && (!a.isNumber() || a.getNumericValue() < 1)) return false;
    }
    return true;
  }

  // Text, colours, the graphics state and marked content: nothing that
  // changes how an image comes out. Text is left out of the page taken
  // (the printer's label in the margin, the hidden text of a recognised scan).
  static bool harmless(const std::string& o) {
    static const char* const ops[] = {"BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf", "Ts", "Td", "TD",
                                      "Tm", "T*", "Tj", "TJ", "'",  "\"", "d0", "d1", "g",  "G",  "rg",
                                      "RG", "k",  "K",  "cs", "CS", "sc", "SC", "scn", "SCN", "w",  "J",
                                      "j",  "M",  "d",  "ri", "i",  "BMC", "BDC", "EMC", "MP", "DP",
                                      "BX", "EX"};
    for (const char* h : ops)
      if (o == h) return true;
    return false;
  }
};

bool near(double a, double b, double side) { return std::fabs(a - b) <= kCover * side; }

// The image's samples are gray: one component of a gray colour space.
bool gray_space(QPDFObjectHandle cs) {
  if (cs.isName()) return cs.getName() == "/DeviceGray" || cs.getName() == "/CalGray";
  if (!cs.isArray() || cs.getArrayNItems() < 1 || !cs.getArrayItem(0).isName()) return false;
  const std::string family = cs.getArrayItem(0).getName();
  if (family == "/CalGray") return true;
  if (family == "/ICCBased" && cs.getArrayNItems() == 2 && cs.getArrayItem(1).isStream()) {
    QPDFObjectHandle n = cs.getArrayItem(1).getDict().getKey("/N");
    return n.isInteger() && n.getIntValueAsInt() == 1;
  }
  return false;
}

// Colour that libjpeg turns into its luminance as the JPEG front end does.
bool rgb_space(QPDFObjectHandle cs) {
  if (cs.isName()) return cs.getName() == "/DeviceRGB" || cs.getName() == "/CalRGB";
  if (!cs.isArray() || cs.getArrayNItems() < 1 || !cs.getArrayItem(0).isName()) return false;
  const std::string family = cs.getArrayItem(0).getName();
  if (family == "/CalRGB") return true;
  if (family == "/ICCBased" && cs.getArrayNItems() == 2 && cs.getArrayItem(1).isStream()) {
    QPDFObjectHandle n = cs.getArrayItem(1).getDict().getKey("/N");
    return n.isInteger() && n.getIntValueAsInt() == 3;
  }
  return false;
}

// The filters, in order; false for a /Filter that is no name or array of names.
bool filters_of(QPDFObjectHandle f, std::vector<std::string>* out) {
  if (f.isNull()) return true;
  if (f.isName()) return out->push_back(f.getName()), true;
  if (!f.isArray()) return false;
  for (int i = 0; i < f.getArrayNItems(); ++i) {
    if (!f.getArrayItem(i).isName()) return false;
    out->push_back(f.getArrayItem(i).getName());
  }
  return true;
}

// Lossless filters qpdf undoes (qpdf_dl_specialized).
bool undone(const std::string& f) {
  return f == "/FlateDecode" || f == "/LZWDecode" || f == "/ASCIIHexDecode" || f == "/ASCII85Decode" ||
         f == "/RunLengthDecode";
}

int int_key(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isInteger() ? v.getIntValueAsInt() : -1;
}

// The image dictionary: kind, size, bits. False for anything the page must
// be drawn for. A stencil mask painted in black (the fill colour when none is
// set: `filled` false), as Leptonica writes a black-and-white page, is a
// 1-bit gray image whose 0 is black, the mask's painted samples.
bool image_form(QPDFObjectHandle image, bool filled, PageImage* out) {
  QPDFObjectHandle d = image.getDict();
  const bool mask = d.getKey("/ImageMask").isBool() && d.getKey("/ImageMask").getBoolValue();
  if (mask && filled) return false;
  if (d.hasKey("/SMask") || d.hasKey("/Mask") || d.hasKey("/SMaskInData")) return false;
  out->width = int_key(d, "/Width");
  out->height = int_key(d, "/Height");
  out->bits = mask && !d.hasKey("/BitsPerComponent") ? 1 : int_key(d, "/BitsPerComponent");
  if (mask && out->bits != 1) return false;
  if (out->width < 1 || out->height < 1) return false;
  std::vector<std::string> filters;
  if (!filters_of(d.getKey("/Filter"), &filters)) return false;
  out->jpeg = filters.size() == 1 && filters[0] == "/DCTDecode";
  out->g4 = filters.size() == 1 && filters[0] == "/CCITTFaxDecode";
  bool black_is_one = false;
  if (out->g4) {
    // Group 4 (K < 0), lines not padded to bytes, one line a row of the image.
    QPDFObjectHandle parms = d.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
    if (!parms.isDictionary()) return false;
    QPDFObjectHandle k = parms.getKey("/K"), columns = parms.getKey("/Columns");
    QPDFObjectHandle rows = parms.getKey("/Rows"), aligned = parms.getKey("/EncodedByteAlign");
    QPDFObjectHandle black = parms.getKey("/BlackIs1");
    if (!k.isInteger() || k.getIntValueAsInt() >= 0) return false;
    if (columns.isNull() ? out->width != 1728 : !columns.isInteger() || columns.getIntValueAsInt() != out->width)
      return false;
    if (!rows.isNull() && (!rows.isInteger() || rows.getIntValueAsInt() != out->height)) return false;
    if (aligned.isBool() && aligned.getBoolValue()) return false;
    black_is_one = black.isBool() && black.getBoolValue();
  } else if (!out->jpeg)
    for (const std::string& f : filters)
      if (!undone(f)) return false;
  const QPDFObjectHandle cs = d.getKey("/ColorSpace");
  if (out->jpeg && !mask) {
    // The JPEG's own header says its depth; a CMYK JPEG is drawn.
    if (!gray_space(cs) && !rgb_space(cs)) return false;
    if (d.hasKey("/Decode")) return false;
    out->bits = 8;
    return true;
  }
  if (out->jpeg && mask) return false;
  if ((!mask && !gray_space(cs)) || (out->bits != 1 && out->bits != 8)) return false;
  // /Decode [0 1] is the default; [1 0] turns the samples over.
  QPDFObjectHandle dec = d.getKey("/Decode");
  bool turned = false;
  if (!dec.isNull()) {
    if (!dec.isArray() || dec.getArrayNItems() != 2 || !dec.getArrayItem(0).isNumber() ||
        !dec.getArrayItem(1).isNumber())
      return false;
    const double lo = dec.getArrayItem(0).getNumericValue(), hi = dec.getArrayItem(1).getNumericValue();
    if (lo == 1 && hi == 0) {
      turned = true;
    } else if (!(lo == 0 && hi == 1)) {
      return false;
    }
  }
  if (out->bits == 8 && turned) return false;
  if (out->g4 && out->bits != 1) return false;
  // In DeviceGray 0 is black: a set bit is dark only when turned over. A
  // group 4 image's black runs come as set bits (libtiff's, as a TIFF whose
  // 0 is white), which the filter gives as 0 unless /BlackIs1.
  out->ink_is_one = out->g4 ? black_is_one == turned : turned;
  return true;
}

// The group 4 data as the one strip of a TIFF in memory (0 is white, as
// group 4 codes it), read back by the TIFF front end: libtiff decodes group
// 4 only inside a TIFF. -1 when it cannot be written.
int g4_tiff(const std::vector<uint8_t>& data, int width, int height) {
  const int fd = memfd_create("zorbel-g4", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // libtiff closes the descriptor it writes through; the copy stays.
  const int own = dup(fd);
  TIFF* tif = own < 0 ? nullptr : TIFFFdOpen(own, "g4", "w");
  bool ok = tif != nullptr;
  if (ok) {
    ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
         TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height)) &&
         TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(data.data()), static_cast<tmsize_t>(data.size())) >= 0;
    TIFFClose(tif);
  } else if (own >= 0) {
    close(own);
  }
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

PixPtr take_g4(QPDFObjectHandle image, const PageImage& img, long long file_left, bool* truncated) {
  *truncated = false;
  const std::shared_ptr<Buffer> raw = image.getRawStreamData();
  if (!raw || raw->getSize() == 0) return nullptr;
  const std::vector<uint8_t> data(raw->getBuffer(), raw->getBuffer() + raw->getSize());
  const int fd = g4_tiff(data, img.width, img.height);
  if (fd < 0) return nullptr;
  TiffFile* t = nullptr;
  int pages = 0;
  Decoded d;
  bool cut = false;
  BitmapStatus s = open_tiff(fd, &t, &pages);
  if (s == BitmapStatus::ok) s = decode_tiff(*t, 0, file_left, &d, &cut);
  if (t != nullptr) free_tiff(t);
  close(fd);
  if (s != BitmapStatus::ok || !d.pix || pixGetDepth(d.pix.get()) != 1 || pixGetWidth(d.pix.get()) != img.width ||
      pixGetHeight(d.pix.get()) != img.height)
    return nullptr;
  if (!img.ink_is_one) {
    // Turned over, the paper after a cut would become ink: such a page is drawn.
    if (d.truncated) return nullptr;
    pixInvert(d.pix.get(), d.pix.get());
  }
  *truncated = d.truncated;
  return std::move(d.pix);
}

// Decoded samples straight into the rows of a Pix; parsing stops once every
// row is there, so that a stream that decodes to far more than its image (a
// compressed bomb) costs no more than the image.
struct FillRows : Pipeline {
  uint8_t* base;
  std::size_t row, stride, size;
  std::size_t got = 0;
  struct Full {};
  FillRows(Pix* pix, std::size_t row_bytes)
      : Pipeline("zorbel image", nullptr),
        base(reinterpret_cast<uint8_t*>(pixGetData(pix))),
        row(row_bytes),
        stride(static_cast<std::size_t>(pixGetWpl(pix)) * 4),
        size(row_bytes * static_cast<std::size_t>(pixGetHeight(pix))) {}
  void write(unsigned char const* data, size_t len) override {
    while (len > 0 && got < size) {
      const std::size_t at = got % row, n = std::min(len, row - at);
      std::memcpy(base + got / row * stride + at, data, n);
      got += n, data += n, len -= n;
    }
    if (got == size) throw Full{};
  }
  void finish() override {}
};

}  // namespace

PdfObjectsPtr open_pdf_objects(int fd, const char* path, int pages) {
  PdfObjectsPtr doc(new PdfObjects);
  try {
    // Standard output is the terminal's screen: qpdf says nothing anywhere.
    const std::shared_ptr<QPDFLogger> quiet = QPDFLogger::create();
    quiet->setInfo(quiet->discard());
    quiet->setWarn(quiet->discard());
    quiet->setError(quiet->discard());
    doc->pdf.setLogger(quiet);
    doc->pdf.setSuppressWarnings(true);
    doc->pdf.setAttemptRecovery(true);
    // The file already open (whatever its name points to now), where the system shows it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    doc->pdf.processFile(access(self.c_str(), R_OK) == 0 ? self.c_str() : path);
    doc->pages = QPDFPageDocumentHelper(doc->pdf).getAllPages();
  } catch (...) {
    return nullptr;
  }
  if (static_cast<int>(doc->pages.size()) != pages) return nullptr;
  return doc;
}

bool look_at_page(PdfObjects& doc, int index, long long file_left, PageImage* out) {
  *out = PageImage{};
  if (index < 0 || index >= static_cast<int>(doc.pages.size())) return false;
  try {
    QPDFPageObjectHelper& page = doc.pages[static_cast<std::size_t>(index)];
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger() && rotate.getIntValueAsInt() % 360 != 0) return false;
    QPDFObjectHandle box = page.getCropBox();
    if (!box.isRectangle()) return false;
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    const double llx = std::min(r.llx, r.urx), urx = std::max(r.llx, r.urx);
    const double lly = std::min(r.lly, r.ury), ury = std::max(r.lly, r.ury);
    const double w_pt = urx - llx, h_pt = ury - lly;
    if (!(w_pt > 1 && h_pt > 1)) return false;

    PageDrawing draw;
    // Every image XObject of the page's resources, stencil masks too
    // (getImages leaves them out).
    page.forEachXObject(
        false, [&](QPDFObjectHandle& obj, QPDFObjectHandle&, const std::string& key) { draw.xobject_images[key] = obj; },
        [](QPDFObjectHandle obj) { return obj.isImage(false); });
    draw.forms = page.getFormXObjects();
    draw.states = page.getAttribute("/Resources", false).getKeyIfDict("/ExtGState");
    if (draw.xobject_images.empty()) return false;
    page.parseContents(&draw);
    if (draw.other || draw.images != 1 || draw.image_name.empty()) return false;

    // Upright (no turn, no mirror), over the whole page.
    const QPDFMatrix& m = draw.image_ctm;
    const double scale = std::max(std::fabs(m.a), std::fabs(m.d));
    if (!(m.a > 0 && m.d > 0) || std::fabs(m.b) > 1e-6 * scale || std::fabs(m.c) > 1e-6 * scale) return false;
    const double x0 = m.e, y0 = m.f, x1 = m.e + m.a, y1 = m.f + m.d;
    if (!near(x0, llx, w_pt) || !near(x1, urx, w_pt) || !near(y0, lly, h_pt) || !near(y1, ury, h_pt)) return false;

    doc.image = draw.xobject_images[draw.image_name];
    if (!image_form(doc.image, draw.filled, out)) return false;
    const long long w = out->width, h = out->height;
    // What taking it out holds: the gray page and the JPEG's bytes and
    // libjpeg's work beside it, or the page of samples.
    out->work = out->jpeg ? 2 * w * h : (w * out->bits + 7) / 8 * h;
    if (page_allowed(w, h, out->work, file_left) != BitmapStatus::ok) return false;
    out->dpi = plausible_dpi(static_cast<double>(w) * 72.0 / w_pt);
  } catch (...) {
    return false;
  }
  return true;
}

bool take_image(PdfObjects& doc, const PageImage& img, long long file_left, Decoded* out) {
  *out = Decoded{};
  out->dpi = img.dpi;
  out->source_depth = img.bits;
  bool* truncated = &out->truncated;
  try {
    if (img.jpeg) {
      // The JPEG as the file holds it (its bytes within the file's), through the JPEG front end.
      const std::shared_ptr<Buffer> bytes = doc.image.getRawStreamData();
      if (!bytes || bytes->getSize() == 0) return false;
      std::FILE* f = fmemopen(bytes->getBuffer(), bytes->getSize(), "rb");
      if (f == nullptr) return false;
      Decoded d;
      const BitmapStatus s = decode_jpeg(f, file_left, &d);
      std::fclose(f);
      if (s != BitmapStatus::ok || pixGetWidth(d.pix.get()) != img.width || pixGetHeight(d.pix.get()) != img.height)
        return false;
      d.dpi = img.dpi;
      *out = std::move(d);
      return true;
    }
    if (img.g4) {
      out->pix = take_g4(doc.image, img, file_left, truncated);
      return out->pix != nullptr;
    }
    PixPtr pix = paper(img.width, img.height, img.bits);
    if (!pix) return false;
    const std::size_t row = static_cast<std::size_t>((img.width * img.bits + 7) / 8);
    FillRows fill(pix.get(), row);
    try {
      bool attempted = false;
      // A stream that breaks off keeps the rows before the break.
      doc.image.pipeStreamData(&fill, &attempted, 0, qpdf_dl_specialized, true, false);
      if (!attempted && !doc.image.getDict().getKey("/Filter").isNull()) return false;
    } catch (const FillRows::Full&) {
    }
    const std::size_t rows = fill.got / row;
    if (rows == 0) return false;
    *truncated = rows < static_cast<std::size_t>(img.height);
    // The rest of a row the cut fell in is paper too.
    if (*truncated) std::memset(fill.base + rows * fill.stride, img.bits == 1 ? 0 : 0xFF, fill.stride);
    if (img.bits == 1 && !img.ink_is_one)
      for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t i = 0; i < row; ++i) fill.base[y * fill.stride + i] ^= 0xFF;
    rows_written(pix.get());
    if (img.bits == 1) pixSetPadBits(pix.get(), 0);
    out->pix = std::move(pix);
    return true;
  } catch (...) {
    *out = Decoded{};
    return false;
  }
}

}  // namespace zorbel::bitmap
