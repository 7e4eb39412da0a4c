// The handle's life, its reports, and message memory.
#include <kmchan/async.h>
#include <kmchan/unnum.h>
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "channel/account.h"
#include "channel/dispatch.h"
#include "channel/private_handle.h"
#include "channel/reader.h"
#include "channel/socket.h"

using namespace kmchan;

namespace {

constexpr const char* kmlib_level_names[] = {"DEBUG ", "INFO ", "WARNING ", "ERROR ", "FATAL ERROR "};
constexpr int kLogPriorities[] = {LOG_DEBUG, LOG_INFO, LOG_WARNING, LOG_ERR, LOG_CRIT};
constexpr size_t kReportSize = 256;

}  // namespace

namespace {

/// A handle, its account, what its reader keeps, the sizes its records decode to and the buffer of its requests, in one
/// block.
struct HandleBlock {
  kmlib_cookie handle;
  kmlib_account account;
  kmlib_reader reader;
  kmlib_decoding decoding;
  alignas(std::max_align_t) uint8_t request[KMLIB_MSG_SIZE];
};

}  // namespace

kmlib_cookie* kmlib_cookie_create() {
  HandleBlock* const block = allocate<HandleBlock>().release();
  Owned<kmlib_cookie> handle(block != nullptr ? &block->handle : nullptr);
  if (!handle) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Failed to allocate memory for kmlib_cookie\n");
    return nullptr;
  }
  handle->account = &block->account;
  handle->reader = &block->reader;
  handle->request_block = block->request;
  handle->decoding = &block->decoding;
  handle->fd = -1;
  handle->seq = 1;
  handle->error_fn = kmlib_lib_error;
  handle->read_buffer = static_cast<uint8_t*>(kmhost_malloc(kReadBufferSize));
  if (handle->read_buffer == nullptr) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Failed to allocate memory for kmlib cookie read_buffer\n");
    return nullptr;
  }
  return handle.release();
}

void kmlib_cookie_destroy(kmlib_cookie* handle) {
  if (handle == nullptr) return;
  if (handle->fd != -1) kmhost_close(handle->fd);
  handle->fd = -1;
  kmhost_free(handle->version_info);
  kmhost_free(handle->read_buffer);
  kmlib_destroy_async_context(handle);
  close_reader(handle);
  kmlib_unnum_ifa_cleanup(handle);
  kmhost_free(handle->wbuf_data);
  kmlib_dispatch::abandon(handle);
  kmhost_free(handle);
}

void kmlib_close(kmlib_cookie* handle) { kmlib_cookie_destroy(handle); }

int kmlib_getsockfd(const kmlib_cookie* handle) { return handle != nullptr ? handle->fd : KMLIB_EINVAL; }

int kmlib_seq_get_next(kmlib_cookie* handle, uint32_t* seq) {
  if (handle == nullptr || seq == nullptr) return KMLIB_EINVAL;
  *seq = ++handle->seq;
  return 0;
}

void kmlib_set_used_by_stats(kmlib_cookie* handle, uint8_t flag) {
  if (handle != nullptr) handle->used_by_stats = flag;
}

void kmlib_err(kmlib_cookie* handle, uint32_t level, const char* format, ...) {
  if (handle != nullptr && handle->error_fn == nullptr) return;
  const int saved_errno = errno;

  char text[kReportSize];
  const char* level_name = level <= KMLIB_LEVEL_FATAL ? kmlib_level_names[level] : "";
  const auto used = static_cast<size_t>(std::snprintf(text, sizeof text, "kmlib: %s", level_name));
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text + used, sizeof text - used, format, arguments);
  va_end(arguments);

  if (handle != nullptr) {
    handle->error_fn(handle, handle->error_ctx, level, text);
  } else {
    kmlib_lib_error(nullptr, nullptr, level, text);
  }
  errno = saved_errno;
}

void kmchan::log_report(kmlib_cookie* /*handle*/, void* /*context*/, uint32_t level, const char* text) {
  if (level <= KMLIB_LEVEL_FATAL) {
    syslog(kLogPriorities[level], "%s\n", text);
  } else {
    std::fprintf(stderr, "%s\n", text);
  }
}

void kmlib_lib_error(kmlib_cookie* handle, void* context, uint32_t level, const char* text) {
  log_report(handle, context, level, text);
  if (level == KMLIB_LEVEL_FATAL) std::exit(EXIT_FAILURE);
}

int kmlib_lib_error_register(kmlib_cookie* handle, void* context, kmlib_error_fn reporter) {
  if (handle == nullptr) return KMLIB_EINVAL;
  handle->error_fn = reporter;
  handle->error_ctx = context;
  return 0;
}

int kmlib_seq_error_register(kmlib_cookie* handle, void* context, kmlib_seq_error_fn callback) {
  if (handle == nullptr) return KMLIB_EINVAL;
  handle->seq_error_fn = callback;
  handle->seq_error_ctx = context;
  return 0;
}

void* kmlib_size_alloc(kmlib_cookie* handle, uint32_t size) {
  return handle != nullptr ? kmhost_calloc(size) : nullptr;
}

void* kmlib_msg_malloc(kmlib_cookie* handle) { return kmlib_size_alloc(handle, KMLIB_MSG_SIZE); }

void kmlib_msg_free(kmlib_cookie* handle, void* block) {
  if (handle != nullptr) kmhost_free(block);
}
