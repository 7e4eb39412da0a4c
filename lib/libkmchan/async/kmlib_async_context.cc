// Making a handle asynchronous, and undoing that.
#include <utility>

#include "async/registration.h"
#include "channel/memory.h"
#include "channel/reader.h"
#include "channel/socket.h"

using namespace kmchan;

namespace {

constexpr int32_t kReadsPerWakeUp = 10;

int kmlib_async_context_destroy_hook(kmlib_cookie* handle) {
  kmlib_async_info& info = *handle->async_info;
  if ((info.state & KMLIB_ASYNC_SELECTED) != 0) __evDeselectFD(info.ctx, info.file_id);
  info.state &= KMLIB_ASYNC_OWNS_CONTEXT;
  if (info.state != 0 && __evDestroy(info.ctx) != 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "async context destruction failed %s", last_error());
    return -1;
  }
  info.state = 0;
  return 0;
}

int run_loop(kmlib_cookie* handle, int (*loop)(evContext)) {
  evContext context;
  const int error = kmlib_get_async_context(handle, &context);
  return error != 0 ? error : loop(context);
}

}  // namespace

int kmlib_alloc_async_info(kmlib_cookie* handle) {
  if (handle == nullptr || handle->async_info != nullptr) return KMLIB_EINVAL;
  handle->async_info = allocate<kmlib_async_info>().release();
  if (handle->async_info != nullptr) return 0;
  kmlib_err(handle, KMLIB_LEVEL_FATAL, "async info allocation failed %s\n", last_error());
  return -1;
}

int kmlib_set_async_context(kmlib_cookie* handle, evContext context) {
  if (const int error = kmlib_alloc_async_info(handle)) return error;
  handle->async_info->ctx = context;
  handle->async_info->destroy_hook = kmlib_async_context_destroy_hook;
  handle->num_read_msg = kReadsPerWakeUp;
  return 0;
}

int kmlib_create_async_context(kmlib_cookie* handle) {
  if (handle == nullptr || handle->async_info != nullptr) return KMLIB_EINVAL;
  evContext context;
  if (__evCreate(&context) != 0) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "async context creation failed %s", last_error());
    return -1;
  }
  if (const int error = kmlib_set_async_context(handle, context)) {
    __evDestroy(context);
    return error;
  }
  handle->async_info->state |= KMLIB_ASYNC_OWNS_CONTEXT;
  return kmlib_get_async_seq_num(handle, &handle->seq);
}

int kmlib_set_async_info_nocontext(kmlib_cookie* handle, int* fd) {
  if (const int error = kmlib_alloc_async_info(handle)) return error;
  handle->async_info->state |= KMLIB_ASYNC_NO_CONTEXT;
  if (fd != nullptr) *fd = handle->fd;
  return 0;
}

int kmlib_get_async_context(kmlib_cookie* handle, evContext* context) {
  if (!is_asynchronous(handle) || context == nullptr || handle->async_info->ctx.opaque == nullptr) return KMLIB_EINVAL;
  *context = handle->async_info->ctx;
  return 0;
}

int kmlib_destroy_async_context(kmlib_cookie* handle) {
  if (handle == nullptr) return KMLIB_EINVAL;
  if (handle->async_info == nullptr) return 0;
  if (handle->async_info->destroy_hook != nullptr) {
    if (const int refusal = handle->async_info->destroy_hook(handle)) return refusal;
  }
  const Owned<kmlib_async_info> info(std::exchange(handle->async_info, nullptr));
  for (kmlib_async_reg*& slot : info->reg) clear_slot(slot);
  kmchan::drop_kept(handle);
  kmchan::stopped_hearing(handle);
  return 0;
}

void kmlib_async_set_num_read_msg(kmlib_cookie* handle, int32_t reads) {
  if (handle != nullptr) handle->num_read_msg = reads;
}

int kmlib_get_async_seq_num(kmlib_cookie* handle, uint32_t* seq) {
  if (handle == nullptr || seq == nullptr) return KMLIB_EINVAL;
  return get_option(handle, ROUTE_ASYNC_SEQ, seq, sizeof *seq, "failed to get rtsock sequence number");
}

int kmlib_async_event_loop(kmlib_cookie* handle) { return run_loop(handle, __evMainLoop); }

int kmlib_async_event_loop_sighdl(kmlib_cookie* handle) { return run_loop(handle, __evMainLoopSyncSighdl); }
