// A kernel that does no work of its own, so that a benchmark measures the library alone.
#pragma once

#include <kmhost/attach.h>

#include <span>

namespace bench {

/// The process's kernel for as long as it lives. It discards every write, and answers every read with the same bytes.
/// Its descriptors never poll as readable, so notifications are fetched with kmlib_async_event_process().
class ReplayKernel {
 public:
  ReplayKernel();
  ReplayKernel(const ReplayKernel&) = delete;
  ReplayKernel& operator=(const ReplayKernel&) = delete;
  ~ReplayKernel();

  /// `bytes` must stay valid.
  void replay(std::span<const uint8_t> bytes) { replayed_ = bytes; }

 private:
  kmhost_kernel calls_;
  std::span<const uint8_t> replayed_;
};

}  // namespace bench
