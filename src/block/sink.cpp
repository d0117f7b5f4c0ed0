// The payload sink: ending an open payload, and a sink in memory for readers
// that store no files.
#include "zorbel/block.hpp"

namespace zorbel {

bool close_payload(Block& b) {
  if (b.fout == nullptr) return true;
  const bool ok = b.fout->close();
  b.fout = nullptr;
  return ok;
}

PayloadSink memory_sink(std::vector<uint8_t>* payload) {
  PayloadSink sink;
  sink.open = [payload] {
    payload->clear();
    return true;
  };
  sink.write = [payload](const uint8_t* bytes, std::size_t n) {
    payload->insert(payload->end(), bytes, bytes + n);
    return true;
  };
  sink.close = [] { return true; };
  return sink;
}

}  // namespace zorbel
