// A payload sink in memory, for readers that store no files.
#include "zorbel/block.hpp"

namespace zorbel {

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
