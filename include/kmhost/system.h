/// @file
/// The router's system calls, as far as the library needs them. Each fails as its namesake does: with -1 or null, and
/// one of the numbers of <kmhost/errors.h> in `errno`.
///
/// The calls about sockets and kernel variables go to the kernel attached with kmhost_attach_kernel(), and never to the
/// kernel of the machine, where the same numbers mean other things.
#pragma once

#include <kmhost/errors.h>
#include <sys/types.h>

KMLIB_BEGIN_DECLS

#define KMHOST_PF_ROUTE 17
#define KMHOST_SOCK_SEQPACKET 5

/// The option level of the socket itself, and its options: each an `int32_t`.
#define KMHOST_SOL_SOCKET 0xffff
#define KMHOST_SO_SNDBUF 0x1001
#define KMHOST_SO_RCVBUF 0x1002

/// The levels of IPv4 and IPv6, and their options that fix the interface through which a socket sends: a `uint32_t`.
#define KMHOST_IPPROTO_IP 0
#define KMHOST_IP_SEND_INTERFACE 107
#define KMHOST_IPPROTO_IPV6 41
#define KMHOST_IPV6_SEND_INTERFACE 64

#define KMHOST_MSG_PEEK 0x2
/// Makes kmhost_recv() return the whole length of the message (a datagram) that it reads, or with KMHOST_MSG_PEEK looks
/// at, even where the buffer holds only part of it: a look with an empty buffer measures the next message.
#define KMHOST_MSG_TRUNC 0x10

#define KMHOST_F_SETFD 2
#define KMHOST_FD_CLOEXEC 1
#define KMHOST_F_SETFL 4
#define KMHOST_O_NONBLOCK 4

/// Fails with KMLIB_EAFNOSUPPORT while no kernel is attached.
KMLIB_API int kmhost_socket(int family, int type, int protocol);
KMLIB_API int kmhost_close(int fd);
KMLIB_API int kmhost_fcntl(int fd, int command, int value);
KMLIB_API ssize_t kmhost_recv(int fd, void* buffer, size_t size, int flags);
KMLIB_API ssize_t kmhost_read(int fd, void* buffer, size_t size);
KMLIB_API ssize_t kmhost_write(int fd, const void* buffer, size_t size);
KMLIB_API int kmhost_getsockopt(int fd, int level, int option, void* value, uint32_t* size);
KMLIB_API int kmhost_setsockopt(int fd, int level, int option, const void* value, uint32_t size);
/// Stores the socket's local address in the router's form: length byte, family, and so on.
KMLIB_API int kmhost_getsockname(int fd, void* address, uint32_t* size);

/// Waits until `fd` is readable (1) or `timeout_ms` have passed (0); a negative timeout waits for ever. Fails with
/// KMLIB_EBADF for a descriptor that is not open, and with KMLIB_EPIPE once the other side has closed it.
KMLIB_API int kmhost_wait_readable(int fd, int timeout_ms);

/// Read a kernel variable; with a null `value`, only its size. Variables cannot be set: `new_value` must be null.
KMLIB_API int sysctl(const int* name, unsigned name_count, void* value, size_t* size, const void* new_value,
                     size_t new_size);
KMLIB_API int sysctlbyname(const char* name, void* value, size_t* size, const void* new_value, size_t new_size);

KMLIB_API const char* getprogname(void);

/// The C library's heap; all memory of libkmchan comes through these. A size of 0 gives a block too.
KMLIB_API void* kmhost_malloc(size_t size);
KMLIB_API void* kmhost_calloc(size_t size);
KMLIB_API void kmhost_free(void* block);

KMLIB_END_DECLS
