#include "channel/dispatch.h"

#include <utility>

#include "channel/reader.h"

kmlib_dispatch::kmlib_dispatch(kmlib_cookie* handle) : handle_(handle), outer_(std::exchange(handle->dispatch, this)) {}

kmlib_dispatch::~kmlib_dispatch() {
  if (handle_ != nullptr) handle_->dispatch = outer_;
}

bool kmlib_dispatch::replace_buffer(kmlib_cookie* handle, uint32_t size) {
  void* buffer = kmlib_size_alloc(handle, size);
  if (buffer == nullptr) return false;
  // What a walk has not handed out yet must not go with the old buffer.
  kmchan::settle(handle);
  kmhost_free(handle->rbuf_data);
  handle->rbuf_data = static_cast<uint8_t*>(buffer);
  handle->rbuf_pos = handle->rbuf_end = nullptr;
  handle->rbuf_sz = size;
  return true;
}

bool kmlib_dispatch::prepare_buffer(kmlib_cookie* handle) {
  kmchan::settle(handle);
  return handle->rbuf_data != nullptr || replace_buffer(handle, handle->rbuf_sz);
}

void kmlib_dispatch::abandon(kmlib_cookie* handle) {
  kmhost_free(handle->rbuf_data);
  handle->rbuf_data = handle->rbuf_pos = handle->rbuf_end = nullptr;
  for (kmlib_dispatch* walk = handle->dispatch; walk != nullptr; walk = walk->outer_) {
    walk->handle_ = nullptr;
    walk->rest_ = {};
  }
}
