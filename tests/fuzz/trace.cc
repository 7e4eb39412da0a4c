#include "fuzz/trace.h"

#include <kmchan/format.h>
#include <kmchan/names.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "channel/framing.h"

namespace kmchan::fuzz {
namespace {

constexpr int kAmpleRoom = 16384;

/// Some addresses have names and some have not, whatever the other bytes of their socket address hold.
constexpr kmhost_resolver kResolver = {
    "router.lab.example", [](const uint8_t* address) { return address[0] % 3 != 0 ? "peer.lab.example" : nullptr; }};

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

  // The other ways to the same line.
  char brief[KMLIB_FORMAT_BRIEF_SIZE];
  kmlib_format_brief_output(handle, brief, message);
  static FILE* const sink = std::fopen("/dev/null", "w");
  kmlib_print_msg_to_file(handle, sink, head.flags, message);

  // A daemon that builds a line of its own takes the titles, and the line's text, and names from the header.
  char* position = start.data();
  int remaining = room;
  kmlib_fill_format_buf(&position, &remaining, "%s %s", kmlib_brief_output_header(), whole);
  require(position == nullptr ? remaining < 0 : position + remaining == start.data() + room,
          "an appended text stays within its room, or uses it up");
  const kmlib_native_hdr header = header_of(message);
  for (const uint32_t number :
       {uint32_t{header.rtsh_param}, uint32_t{header.rtsh_tag}, header.rtsh_seq, header.rtsh_id}) {
    kmlib_format_context(number);
    kmlib_format_ops_stat_kind(number);
    kmlib_format_ifstate_event(number);
    kmlib_format_mtype_rcv(number);
    kmlib_format_ifstate_client_mask(number);
  }
}

}  // namespace kmchan::fuzz
