// The program's own definitions of the system calls of <kmhost/system.h>, which the dynamic linker gives the library
// in place of the host layer's. Each counts the call and passes it on to the host layer's definition. A call that the
// host layer makes of another within itself stays its own, and is not counted again: a read is one call.
#include "system_calls.h"

#include <dlfcn.h>
#include <kmhost/attach.h>

#include <array>
#include <cstdio>
#include <type_traits>

namespace bench {
namespace {

enum SystemCall : size_t {
  kSocket,
  kClose,
  kFcntl,
  kRecv,
  kRead,
  kWrite,
  kGetSockOpt,
  kSetSockOpt,
  kGetSockName,
  kWaitReadable,
  kSysctl,
  kSysctlByName,
  kSystemCalls,
};

constexpr std::array<const char*, kSystemCalls> kNames = {
    "kmhost_socket", "kmhost_close",      "kmhost_fcntl",      "kmhost_recv",        "kmhost_read",
    "kmhost_write",  "kmhost_getsockopt", "kmhost_setsockopt", "kmhost_getsockname", "kmhost_wait_readable",
    "sysctl",        "sysctlbyname",
};

bool counting = false;
std::array<size_t, kSystemCalls> calls{};
size_t allocations = 0;

const kmhost_heap_observer heap{
    .context = nullptr,
    .may_allocate = nullptr,
    .allocated = [](void*, void*) { ++allocations; },
    .freed = nullptr,
};

/// Counts a call of `kCall`, whose type is that of `ours`, and makes it through the host layer's definition.
template <SystemCall kCall, class Result, class... Parameters>
Result pass_on(Result (* /*ours*/)(Parameters...), std::type_identity_t<Parameters>... arguments) {
  using Function = Result(Parameters...);
  static Function* const host = reinterpret_cast<Function*>(dlsym(RTLD_NEXT, kNames[kCall]));
  if (counting) ++calls[kCall];
  return host(arguments...);
}

}  // namespace

void count_system_calls(bool on) {
  counting = on;
  kmhost_observe_heap(on ? &heap : nullptr);
}

void print_system_calls() {
  for (size_t call = 0; call < kSystemCalls; ++call) {
    if (calls[call] != 0) std::printf("%s %zu\n", kNames[call], calls[call]);
  }
  std::printf("allocations %zu\n", allocations);
}

}  // namespace bench

using bench::pass_on;

int kmhost_socket(int family, int type, int protocol) {
  return pass_on<bench::kSocket>(kmhost_socket, family, type, protocol);
}

int kmhost_close(int fd) { return pass_on<bench::kClose>(kmhost_close, fd); }

int kmhost_fcntl(int fd, int command, int value) { return pass_on<bench::kFcntl>(kmhost_fcntl, fd, command, value); }

ssize_t kmhost_recv(int fd, void* buffer, size_t size, int flags) {
  return pass_on<bench::kRecv>(kmhost_recv, fd, buffer, size, flags);
}

ssize_t kmhost_read(int fd, void* buffer, size_t size) { return pass_on<bench::kRead>(kmhost_read, fd, buffer, size); }

ssize_t kmhost_write(int fd, const void* buffer, size_t size) {
  return pass_on<bench::kWrite>(kmhost_write, fd, buffer, size);
}

int kmhost_getsockopt(int fd, int level, int option, void* value, uint32_t* size) {
  return pass_on<bench::kGetSockOpt>(kmhost_getsockopt, fd, level, option, value, size);
}

int kmhost_setsockopt(int fd, int level, int option, const void* value, uint32_t size) {
  return pass_on<bench::kSetSockOpt>(kmhost_setsockopt, fd, level, option, value, size);
}

int kmhost_getsockname(int fd, void* address, uint32_t* size) {
  return pass_on<bench::kGetSockName>(kmhost_getsockname, fd, address, size);
}

int kmhost_wait_readable(int fd, int timeout_ms) {
  return pass_on<bench::kWaitReadable>(kmhost_wait_readable, fd, timeout_ms);
}

int sysctl(const int* name, unsigned name_count, void* value, size_t* size, const void* new_value, size_t new_size) {
  return pass_on<bench::kSysctl>(sysctl, name, name_count, value, size, new_value, new_size);
}

int sysctlbyname(const char* name, void* value, size_t* size, const void* new_value, size_t new_size) {
  return pass_on<bench::kSysctlByName>(sysctlbyname, name, value, size, new_value, new_size);
}
