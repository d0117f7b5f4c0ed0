// The Python module zorbel: read_page(image) gives the blocks a page holds,
// restore(pages, directory=None) the files they make up, as values; errors
// of the library come as zorbel.Error with its text. docs/python.md.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "directory.hpp"
#include "images.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/format.hpp"
#include "zorbel/read.hpp"
#include "zorbel/restore.hpp"
#include "zorbel/text.hpp"
#include "zorbel/version.hpp"

namespace py = pybind11;

namespace zorbel::python {

namespace {

// One block the column search met on a page.
struct BlockFound {
  std::string filename;  // UTF-8 (the blocks carry code page 437)
  int number = 0;
  int total = 0;
  uint32_t size = 0;     // of the whole file
  std::string kind;      // "data", "recovery", "calibration", "unknown"
  int result = kBlockRejected;
  std::string payload;   // as read: the block's bytes when accepted
  std::optional<uint32_t> identity;
};

struct PageRead {
  PageResult result;
  std::vector<BlockFound> blocks;
};

struct FileRestored {
  std::string name;   // UTF-8
  std::string state;  // "restored", "rebuilt", "incomplete", "wrong"
  std::optional<std::string> data;
  uint32_t size = 0;
  unsigned blocks = 0;
  std::optional<uint32_t> identity;
  std::vector<unsigned> missing;
  std::vector<int> pages;
  int rebuilt = 0;
  std::optional<std::string> path;  // with a directory: where the file is
  bool written = false;             // written there by this call
  std::string note;                 // with a directory: why not under its own name, or not at all
};

const char* kind_of(int type) {
  switch (type) {
    case format::kTypeData: return "data";
    case format::kTypeRecovery: return "recovery";
    case format::kTypeCalibration: return "calibration";
    default: return "unknown";
  }
}

// The attempts that met a block: accepted, or refused after its header was
// read; the rest are the search's ends of columns and failed locations.
std::vector<BlockFound> blocks_of(const PageResult& page) {
  std::vector<BlockFound> out;
  for (const Attempt& a : page.attempts) {
    const Block& b = a.blk;
    if (a.result != kBlockAccepted && (a.result != kBlockRejected || b.filename.empty())) continue;
    BlockFound f;
    f.filename = cp437_to_utf8(b.filename);
    f.number = b.block_no;
    f.total = b.block_total;
    f.size = b.block_bytes;
    f.kind = kind_of(b.block_type);
    f.result = a.result;
    f.payload.assign(b.payload.begin(), b.payload.end());
    if (format::has_identity(b.block_mark)) f.identity = b.block_identity;
    out.push_back(std::move(f));
  }
  return out;
}

const char* kind_name(Error::Kind k) {
  switch (k) {
    case Error::Kind::caller: return "caller";
    case Error::Kind::image: return "image";
    case Error::Kind::fatal: return "fatal";
    default: return "none";
  }
}

// zorbel.Error with the library's text, and its kind and call as attributes.
[[noreturn]] void raise_error(const Error& e, const std::string& where) {
  const py::object type = py::module_::import("zorbel").attr("Error");
  const py::object exc = type(e.text);
  exc.attr("kind") = kind_name(e.kind);
  exc.attr("where") = where;
  PyErr_SetObject(type.ptr(), exc.ptr());
  throw py::error_already_set();
}

PageResult read_view(const PageImage& image, const std::string& where) {
  Error err;
  PageResult page;
  {
    py::gil_scoped_release unlocked;
    page = read_page(image.view, {}, &err);
  }
  if (err) raise_error(err, where);
  return page;
}

PageRead read_one(const py::handle& image, std::optional<int> dpi, bool inverted) {
  const PageImage page = page_image(image, dpi.value_or(0), inverted);
  PageRead out;
  out.result = read_view(page, "read_page");
  out.blocks = blocks_of(out.result);
  return out;
}

const char* state_name(RestoredFile::State s) {
  switch (s) {
    case RestoredFile::State::restored: return "restored";
    case RestoredFile::State::rebuilt: return "rebuilt";
    case RestoredFile::State::incomplete: return "incomplete";
    default: return "wrong";
  }
}

FileRestored file_of(const RestoredFile& f) {
  FileRestored out;
  out.name = cp437_to_utf8(f.filename);
  out.state = state_name(f.state);
  if (f.state == RestoredFile::State::restored || f.state == RestoredFile::State::rebuilt)
    out.data = std::string(f.bytes.begin(), f.bytes.end());
  out.size = f.size;
  out.blocks = f.blocks;
  if (f.has_identity) out.identity = f.identity;
  out.missing = f.missing;
  out.pages = f.pages;
  out.rebuilt = f.rebuilt;
  return out;
}

[[noreturn]] void raise_os_error(int err, const py::object& filename) {
  errno = err;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
  throw py::error_already_set();
}

// The restored files into the directory, each under its name or beside a
// file of another's; a failed write raises OSError (files written stay).
void place_files(const py::object& directory, const std::vector<RestoredFile>& files,
                 std::vector<FileRestored>* out) {
  const py::module_ os = py::module_::import("os");
  const std::string dir_bytes = py::bytes(os.attr("fsencode")(directory));
  Directory dir;
  if (!open_directory(dir_bytes, &dir)) raise_os_error(errno, directory);
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileRestored& f = (*out)[i];
    if (!f.data) continue;
    PlacedFile placed;
    {
      py::gil_scoped_release unlocked;
      placed = place_file(dir, files[i].filename, files[i].bytes);
    }
    const py::object where =
        os.attr("path").attr("join")(os.attr("fsdecode")(directory), os.attr("fsdecode")(py::bytes(placed.name)));
    switch (placed.how) {
      case PlacedFile::How::refused:
        f.note = "not written: the name would leave the directory";
        break;
      case PlacedFile::How::failed:
        close_directory(dir);
        raise_os_error(placed.error, where);
      case PlacedFile::How::already_there:
        f.path = py::str(where);
        f.note = "already there";
        break;
      case PlacedFile::How::written:
        f.path = py::str(where);
        f.written = true;
        if (placed.name != files[i].filename)
          f.note = "written beside " + f.name + ", which is another file";
        break;
    }
  }
  close_directory(dir);
}

std::vector<FileRestored> restore(const py::iterable& pages, const py::object& directory, std::optional<int> dpi,
                                  bool inverted) {
  Restorer r;
  int k = 0;
  for (const py::handle item : pages) {
    ++k;
    if (py::isinstance<PageRead>(item)) {
      const PageRead& page = item.cast<const PageRead&>();
      py::gil_scoped_release unlocked;
      restore_page(r, page.result);
      continue;
    }
    const PageImage image = page_image(item, dpi.value_or(0), inverted);
    const PageResult page = read_view(image, "read_page, page " + std::to_string(k));
    py::gil_scoped_release unlocked;
    restore_page(r, page);
  }
  std::vector<RestoredFile> files;
  {
    py::gil_scoped_release unlocked;
    files = restore_files(r);
  }
  std::vector<FileRestored> out;
  for (const RestoredFile& f : files) out.push_back(file_of(f));
  if (!directory.is_none()) place_files(directory, files, &out);
  return out;
}

// For the tests of the directory rules: one file's bytes into a directory
// under a name given as bytes; what happened and the name it got.
py::tuple place_one(const py::object& directory, const py::bytes& name, const py::bytes& data) {
  const std::string dir_bytes = py::bytes(py::module_::import("os").attr("fsencode")(directory));
  Directory dir;
  if (!open_directory(dir_bytes, &dir)) raise_os_error(errno, directory);
  const std::string raw = data;
  const PlacedFile placed = place_file(dir, name, std::vector<uint8_t>(raw.begin(), raw.end()));
  close_directory(dir);
  static const char* const how[] = {"written", "already there", "refused", "failed"};
  return py::make_tuple(how[static_cast<int>(placed.how)], py::bytes(placed.name), placed.error);
}

py::object bytes_or_none(const std::optional<std::string>& s) {
  return s ? py::object(py::bytes(*s)) : py::object(py::none());
}

}  // namespace

}  // namespace zorbel::python

PYBIND11_MODULE(zorbel, m) {
  using namespace zorbel::python;
  m.doc() = "Files back from scans of printed blocks: read_page(image) and restore(pages, directory=None).";
  m.attr("__version__") = zorbel::kVersion;
  m.attr("Error") = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "zorbel.Error", "An error of the library: its text, and .kind ('caller', 'image', 'fatal') and .where.",
      PyExc_Exception, nullptr));

  py::class_<BlockFound>(m, "Block", "A block met on a page.")
      .def_readonly("filename", &BlockFound::filename)
      .def_readonly("number", &BlockFound::number)
      .def_readonly("total", &BlockFound::total)
      .def_readonly("size", &BlockFound::size, "bytes of the whole file")
      .def_readonly("kind", &BlockFound::kind, "'data', 'recovery', 'calibration' or 'unknown'")
      .def_readonly("result", &BlockFound::result, "the recognizer's result: 0 accepted, 1 rejected")
      .def_property_readonly("accepted", [](const BlockFound& b) { return b.result == zorbel::kBlockAccepted; })
      .def_property_readonly("payload", [](const BlockFound& b) { return py::bytes(b.payload); })
      .def_readonly("identity", &BlockFound::identity, "CRC-32 of the whole file, when the block carries it")
      .def("__repr__", [](const BlockFound& b) {
        return "<zorbel.Block " + b.filename + " " + std::to_string(b.number) + "/" + std::to_string(b.total) + " " +
               b.kind + (b.result == zorbel::kBlockAccepted ? " accepted>" : " rejected>");
      });

  py::class_<PageRead>(m, "Page", "A page read: the blocks met on it, in the order the column search met them.")
      .def_property_readonly("blocks", [](const PageRead& p) { return p.blocks; })
      .def_property_readonly("usable", [](const PageRead& p) { return p.result.usable; })
      .def("__len__", [](const PageRead& p) { return p.blocks.size(); })
      .def("__getitem__",
           [](const PageRead& p, py::ssize_t i) {
             const auto n = static_cast<py::ssize_t>(p.blocks.size());
             if (i < 0) i += n;
             if (i < 0 || i >= n) throw py::index_error("block index out of range");
             return p.blocks[static_cast<std::size_t>(i)];
           })
      .def("__iter__", [](const PageRead& p) { return py::iter(py::cast(p.blocks)); })
      .def("__repr__", [](const PageRead& p) { return "<zorbel.Page of " + std::to_string(p.blocks.size()) + " blocks>"; });

  py::class_<FileRestored>(m, "File", "A file the blocks make up.")
      .def_readonly("name", &FileRestored::name)
      .def_readonly("state", &FileRestored::state, "'restored', 'rebuilt', 'incomplete' or 'wrong'")
      .def_property_readonly("data", [](const FileRestored& f) { return bytes_or_none(f.data); },
                             "the file's bytes, when restored or rebuilt")
      .def_readonly("size", &FileRestored::size)
      .def_readonly("blocks", &FileRestored::blocks, "data blocks of the file")
      .def_readonly("identity", &FileRestored::identity)
      .def_readonly("missing", &FileRestored::missing, "data blocks still missing")
      .def_readonly("pages", &FileRestored::pages, "pages whose scan would complete it (from 1)")
      .def_readonly("rebuilt", &FileRestored::rebuilt, "blocks rebuilt from the recovery blocks")
      .def_readonly("path", &FileRestored::path, "where it was put, with a directory")
      .def_readonly("written", &FileRestored::written)
      .def_readonly("note", &FileRestored::note)
      .def("__repr__", [](const FileRestored& f) { return "<zorbel.File " + f.name + " " + f.state + ">"; });

  m.def("read_page", &read_one, py::arg("image"), py::kw_only(), py::arg("dpi") = py::none(),
        py::arg("inverted") = false,
        "The blocks on a page: a NumPy array (uint8 gray, or bool with True as paper) or a PIL image.");
  m.def("restore", &restore, py::arg("pages"), py::arg("directory") = py::none(), py::kw_only(),
        py::arg("dpi") = py::none(), py::arg("inverted") = false,
        "The files the pages make up (pages read by read_page, or images); with a directory also written there.");
  m.def("_place_file", &place_one, py::arg("directory"), py::arg("name"), py::arg("data"),
        "For tests: bytes into a directory under a name as the blocks carry it.");
}
