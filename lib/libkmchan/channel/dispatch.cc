#include "channel/dispatch.h"

#include <kmhost/system.h>

#include <utility>

#include "channel/reader.h"

// A walk is a read in progress: a handler or a hook that gives the handle new buffers leaves it the old ones.
kmlib_dispatch::kmlib_dispatch(kmlib_cookie* handle) : handle_(handle), outer_(std::exchange(handle->dispatch, this)) {
  ++handle->reads_running;
}

kmlib_dispatch::~kmlib_dispatch() {
  if (handle_ == nullptr) return;
  handle_->dispatch = outer_;
  if (--handle_->reads_running == 0 && handle_->retired != nullptr) kmchan::free_retired(handle_);
}

void kmlib_dispatch::abandon(kmlib_cookie* handle) {
  kmhost_free(handle->rbuf_data);
  handle->rbuf_data = handle->rbuf_pos = handle->rbuf_end = nullptr;
  for (kmlib_dispatch* walk = handle->dispatch; walk != nullptr; walk = walk->outer_) walk->handle_ = nullptr;
}
