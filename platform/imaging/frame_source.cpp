#include "imaging/frame_source.h"

#include <map>
#include <mutex>

namespace imaging {

namespace {
std::mutex g_sourcesLock;
std::map<int32_t, std::shared_ptr<FrameSource>>& sources() {
  static std::map<int32_t, std::shared_ptr<FrameSource>> table;
  return table;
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
