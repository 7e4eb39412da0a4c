#include "channel/dispatch.h"

#include <kmhost/system.h>

#include <utility>

kmlib_dispatch::kmlib_dispatch(kmlib_cookie* handle) : handle_(handle), outer_(std::exchange(handle->dispatch, this)) {}

kmlib_dispatch::~kmlib_dispatch() {
  if (handle_ != nullptr) handle_->dispatch = outer_;
}

void kmlib_dispatch::abandon(kmlib_cookie* handle) {
  kmhost_free(handle->rbuf_data);
  handle->rbuf_data = handle->rbuf_pos = handle->rbuf_end = nullptr;
  for (kmlib_dispatch* walk = handle->dispatch; walk != nullptr; walk = walk->outer_) walk->handle_ = nullptr;
}
