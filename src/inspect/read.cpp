// The debug view's reading: zorbel's own image loop over one scan, with a
// trace attached and the payloads kept in memory.
#include "zorbel/inspect.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "zorbel/block.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/run.hpp"
#include "zorbel/state.hpp"

namespace zorbel::inspect {

bool read_scan(const std::string& scan, bool inverted, std::size_t budget, Reading* out, std::string* err) {
  auto run = std::make_unique<Run>();
  run->con = make_test_console(&out->transcript);
  run->store_budget = budget;
  run->trace = &out->trace;
  run->flags.xorflag = inverted ? 1 : 0;
  // The payloads stay in memory: the debug view writes no fragment, info or
  // temporary file.
  MemoryBlocks mem;
  const BlockSteps steps = keep_in_memory(*run, &mem);
  bool ok = true;
  try {
    one_image(*run, scan, dorecog, steps);
  } catch (const Fatal& fatal) {
    *err = cp437_to_utf8(fatal.text);
    ok = false;
  } catch (const std::bad_alloc&) {
    *err = "not enough memory";
    ok = false;
  }
  if (run->store.virtfd != nullptr) std::fclose(run->store.virtfd);
  run->store.virtfd = nullptr;
  release_store(run->store);
  out->usable = run->flags.filefound != 0;
  return ok;
}

bool load_scan(const std::string& scan, bool inverted, std::size_t budget, LineStore* store, std::string* err) {
  std::string sink;
  Console con = make_test_console(&sink);
  release_store(*store);
  store->xorflag = inverted ? 1 : 0;
  if (PCXRead(con, *store, scan.c_str(), budget) != 0) {
    release_store(*store);
    *err = "not a usable PCX file";
    return false;
  }
  // The second handle serves lines that did not fit into memory.
  store->virtfd = std::fopen(scan.c_str(), "rb");
  if (store->virtfd == nullptr) {
    *err = std::string("cannot read it again: ") + std::strerror(errno);
    release_store(*store);
    return false;
  }
  return true;
}

}  // namespace zorbel::inspect
