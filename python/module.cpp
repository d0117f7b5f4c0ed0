// The Python module zorbel: read_page(image) gives the blocks a page holds,
// restore(pages, directory=None) the files they make up, as values, in
// memory or in a directory as the program stores them; errors of the library
// come as zorbel.Error with its text. docs/python.md.
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "images.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/fatal.hpp"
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
  std::string state;  // "restored", "rebuilt", "incomplete", "wrong", "doubtful", "unreadable"
  std::optional<std::string> data;  // in memory: the file's bytes
  uint32_t size = 0;
  unsigned blocks = 0;
  std::optional<uint32_t> identity;
  std::vector<unsigned> missing;
  std::vector<int> pages;
  int rebuilt = 0;
  std::optional<std::string> path;  // in a directory: where the file was restored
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

// The file as Python sees it; `directory` (a str) when it was restored in one.
FileRestored file_of(const RestoredFile& f, const py::object& directory) {
  FileRestored out;
  out.name = cp437_to_utf8(f.filename);
  out.state = state_name(f.state);
  const bool done = f.state == RestoredFile::State::restored || f.state == RestoredFile::State::rebuilt;
  if (done && directory.is_none()) out.data = std::string(f.bytes.begin(), f.bytes.end());
  if (done && !directory.is_none() && !f.path.empty()) {
    // The name as the file system has it: the blocks' bytes.
    const py::module_ os = py::module_::import("os");
    out.path = py::str(os.attr("path").attr("join")(directory, os.attr("fsdecode")(py::bytes(f.path))));
  }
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

// The directory of a restore, open until the end, whatever happens.
struct OpenDirectory {
  int fd = -1;
  OpenDirectory() = default;
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  ~OpenDirectory() {
    if (fd >= 0) close(fd);
  }
};

// The restorer's steps with Python's lock let go: a fatal error of the
// store (a full disk, a file that cannot be written or a folder under a
// restored name) into *err, as the program ends on it.
bool restorer_steps(const std::function<void()>& steps, Error* err) {
  py::gil_scoped_release unlocked;
  try {
    steps();
    return true;
  } catch (const Fatal& f) {
    *err = Error{Error::Kind::fatal, cp437_to_utf8(f.text), "restore"};
  } catch (const std::bad_alloc&) {
    *err = Error{Error::Kind::fatal, "not enough memory", "restore"};
  }
  return false;
}

// After a fatal error in a directory, as the program ends: the info files of
// the blocks stored brought up to date, the temporary file gone when empty.
void leave_directory(Restorer& r) {
  if (!r.store) return;
  try {
    flush_info(*r.store);
  } catch (...) {
  }
  finish_tempfile(*r.store);
}

std::vector<FileRestored> restore(const py::iterable& pages, const py::object& directory, std::optional<int> dpi,
                                  bool inverted) {
  // Every page is read before anything is stored: a page that cannot be
  // read leaves the directory as it was.
  std::vector<py::object> given;      // Pages read before, kept while they are used
  std::deque<PageResult> read_here;   // pages given as images
  std::vector<const PageResult*> order;
  int k = 0;
  for (const py::handle item : pages) {
    ++k;
    if (py::isinstance<PageRead>(item)) {
      given.push_back(py::reinterpret_borrow<py::object>(item));
      order.push_back(&item.cast<const PageRead&>().result);
      continue;
    }
    const PageImage image = page_image(item, dpi.value_or(0), inverted);
    read_here.push_back(read_view(image, "read_page, page " + std::to_string(k)));
    order.push_back(&read_here.back());
  }
  OpenDirectory dir;
  py::object where = py::none();
  Restorer r;
  if (!directory.is_none()) {
    const py::module_ os = py::module_::import("os");
    const std::string path = py::bytes(os.attr("fsencode")(directory));
    dir.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) raise_os_error(errno, directory);
    where = os.attr("fsdecode")(directory);
    r = directory_restorer(dir.fd);
  }
  std::vector<RestoredFile> files;
  Error err;
  const bool ok = restorer_steps(
      [&] {
        for (const PageResult* page : order) restore_page(r, *page);
        files = restore_files(r);
      },
      &err);
  if (!ok) {
    leave_directory(r);
    raise_error(err, err.where);
  }
  std::vector<FileRestored> out;
  for (const RestoredFile& f : files) out.push_back(file_of(f, where));
  return out;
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
      .def_readonly("state", &FileRestored::state, "'restored', 'rebuilt', 'incomplete', 'wrong', 'doubtful' or 'unreadable'")
      .def_property_readonly("data", [](const FileRestored& f) { return bytes_or_none(f.data); },
                             "the file's bytes, when restored or rebuilt in memory")
      .def_readonly("size", &FileRestored::size)
      .def_readonly("blocks", &FileRestored::blocks, "data blocks of the file")
      .def_readonly("identity", &FileRestored::identity)
      .def_readonly("missing", &FileRestored::missing, "data blocks still missing")
      .def_readonly("pages", &FileRestored::pages, "pages whose scan would complete it (from 1)")
      .def_readonly("rebuilt", &FileRestored::rebuilt, "blocks rebuilt from the recovery blocks")
      .def_readonly("path", &FileRestored::path, "where it was restored, in a directory")
      .def("__repr__", [](const FileRestored& f) { return "<zorbel.File " + f.name + " " + f.state + ">"; });

  m.def("read_page", &read_one, py::arg("image"), py::kw_only(), py::arg("dpi") = py::none(),
        py::arg("inverted") = false,
        "The blocks on a page: a NumPy array (uint8 gray, or bool with True as paper) or a PIL image.");
  m.def("restore", &restore, py::arg("pages"), py::arg("directory") = py::none(), py::kw_only(),
        py::arg("dpi") = py::none(), py::arg("inverted") = false,
        "The files the pages make up (pages read by read_page, or images): in memory, or in a directory as "
        "the program restores them there.");
}
