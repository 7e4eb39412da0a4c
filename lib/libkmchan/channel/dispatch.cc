#include "channel/dispatch.h"

#include <utility>

kmlib_dispatch::kmlib_dispatch(kmlib_cookie* handle)
    : handle_(handle), outer_(std::exchange(handle->dispatch, this)), buffer_(handle->rbuf_data) {}

kmlib_dispatch::~kmlib_dispatch() {
  if (handle_ != nullptr) handle_->dispatch = outer_;
}

kmlib_dispatch* kmlib_dispatch::walk_of_buffer(const kmlib_cookie* handle) {
  // Outer walks have adopted theirs: an inner one never starts on a buffer that is in use. A walk over messages held
  // elsewhere (those set aside during an answer) may still find the handle's buffer in use by one outside it, and the
  // outermost one on it must keep it until it is done.
  kmlib_dispatch* found = nullptr;
  for (kmlib_dispatch* walk = handle->dispatch; walk != nullptr; walk = walk->outer_) {
    if (handle->rbuf_data != nullptr && walk->buffer_ == handle->rbuf_data) found = walk;
  }
  return found;
}

void kmlib_dispatch::drop_buffer(kmlib_cookie* handle) {
  kmchan::Owned<uint8_t> buffer(handle->rbuf_data);
  if (kmlib_dispatch* walk = walk_of_buffer(handle)) walk->adopted_ = std::move(buffer);
  handle->rbuf_data = handle->rbuf_pos = handle->rbuf_end = nullptr;
}

bool kmlib_dispatch::replace_buffer(kmlib_cookie* handle, uint32_t size) {
  void* buffer = kmlib_size_alloc(handle, size);
  if (buffer == nullptr) return false;
  drop_buffer(handle);
  handle->rbuf_data = static_cast<uint8_t*>(buffer);
  handle->rbuf_sz = size;
  return true;
}

bool kmlib_dispatch::prepare_buffer(kmlib_cookie* handle) {
  const bool ready = handle->rbuf_data != nullptr && walk_of_buffer(handle) == nullptr;
  return ready || replace_buffer(handle, handle->rbuf_sz);
}

void kmlib_dispatch::abandon(kmlib_cookie* handle) {
  drop_buffer(handle);
  for (kmlib_dispatch* walk = handle->dispatch; walk != nullptr; walk = walk->outer_) walk->handle_ = nullptr;
}
