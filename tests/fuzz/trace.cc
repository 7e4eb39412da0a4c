#include "fuzz/trace.h"

#include <kmchan/format.h>

#include <string_view>

namespace kmchan::fuzz {
namespace {

constexpr int kAmpleRoom = 16384;

constexpr kmhost_resolver kResolver = {
    "router.lab.example", [](const uint8_t* address) { return address[0] % 2 != 0 ? "peer.lab.example" : nullptr; }};

}  // namespace

kmstandin::Kernel& kernel() {
  static kmstandin::Kernel instance;
  kmhost_attach_resolver(&kResolver);
  return instance;
}

PrivateHandle open_quiet_handle() {
  kernel();
  PrivateHandle handle(
      kmlib_open_set_liberr(KMLIB_SENDER_LIBRARY, nullptr, [](kmlib_cookie*, void*, uint32_t, const char*) {}));
  require(handle != nullptr, "a handle opens");
  return handle;
}

void trace(kmlib_cookie* handle, const Head& head, const void* message) {
  char whole[kAmpleRoom];
  kmlib_format_output(handle, whole, kAmpleRoom, head.flags, message);

  const int room = head.room % KMLIB_FORMAT_FULL_SIZE + 1;
  std::vector<char> start(static_cast<size_t>(room));
  kmlib_format_output(handle, start.data(), room, head.flags, message);
  // The list of queue schedulers alone looks ahead, and ends with a notice when room runs short.
  const std::string_view line = whole;
  require(line.starts_with(start.data()) || line.find("queue schedulers:") != line.npos,
          "a small buffer holds the start of the line");
}

}  // namespace kmchan::fuzz
