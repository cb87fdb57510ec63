#include "imaging/frame_source.h"

#include <map>
#include <mutex>

namespace imaging {

namespace {
std::mutex g_sourcesLock;
// Never destroyed: a camera's grab thread may still ask for its source while the process
// exits (a client that ends without releasing its cameras).
std::map<int32_t, std::shared_ptr<FrameSource>>& sources() {
  static auto* table = new std::map<int32_t, std::shared_ptr<FrameSource>>;
  return *table;
}
}  // namespace

void setFrameSource(int32_t digitizerNumber, std::shared_ptr<FrameSource> source) {
  std::lock_guard<std::mutex> lock(g_sourcesLock);
  if (source) {
    sources()[digitizerNumber] = std::move(source);
  } else {
    sources().erase(digitizerNumber);
  }
}

std::shared_ptr<FrameSource> frameSource(int32_t digitizerNumber) {
  std::lock_guard<std::mutex> lock(g_sourcesLock);
  auto it = sources().find(digitizerNumber);
  return it == sources().end() ? nullptr : it->second;
}

}  // namespace imaging
