/// @file
/// Where a kernel, or a test, plugs into this host layer. A router's own host layer needs none of this.
#pragma once

#include <kmhost/product.h>
#include <kmhost/system.h>

KMLIB_BEGIN_DECLS

/// The calls of <kmhost/system.h> that a kernel answers. Each returns its result, or minus an error number. Descriptors
/// must be real ones, which poll as readable exactly while a message is queued.
struct kmhost_kernel {
  void* context;
  int (*socket)(void* context, int family, int type, int protocol);
  int (*close)(void* context, int fd);
  int (*fcntl)(void* context, int fd, int command, int value);
  ssize_t (*recv)(void* context, int fd, void* buffer, size_t size, int flags);
  ssize_t (*write)(void* context, int fd, const void* buffer, size_t size);
  int (*getsockopt)(void* context, int fd, int level, int option, void* value, uint32_t* size);
  int (*setsockopt)(void* context, int fd, int level, int option, const void* value, uint32_t size);
  int (*getsockname)(void* context, int fd, void* address, uint32_t* size);
  int (*sysctl)(void* context, const int* name, unsigned name_count, void* value, size_t* size);
  int (*sysctlbyname)(void* context, const char* name, void* value, size_t* size);
};

/// Makes `kernel`, which must stay valid, the process's kernel; null detaches it.
KMLIB_API void kmhost_attach_kernel(const struct kmhost_kernel* kernel);

/// Answers the calls of <kmhost/resolver.h> in place of this machine's name service.
struct kmhost_resolver {
  const char* own_name;                            ///< null: there is none
  const char* (*name_of)(const uint8_t* address);  ///< null for an address without a name
};

/// Installs `resolver`, which must stay valid; null removes it.
KMLIB_API void kmhost_attach_resolver(const struct kmhost_resolver* resolver);

/// Sees every call of kmhost_malloc(), kmhost_calloc() and kmhost_free(). Any callback may be null, and is then not
/// called; without `may_allocate` every allocation goes ahead.
struct kmhost_heap_observer {
  void* context;
  int (*may_allocate)(void* context, size_t size);  ///< 0 makes the allocation fail
  void (*allocated)(void* context, void* block);
  void (*freed)(void* context, void* block);
};

/// Installs `observer`, which must stay valid; null removes it.
KMLIB_API void kmhost_observe_heap(const struct kmhost_heap_observer* observer);

/// What the calls of <kmhost/product.h> answer.
struct kmhost_product {
  const struct product_info* record;
  int is_zqx;
};

/// Makes the host pass for `product`, which must stay valid; null makes it KMHOST_PLATFORM_DEVELOPMENT again.
KMLIB_API void kmhost_set_product(const struct kmhost_product* product);

KMLIB_END_DECLS
