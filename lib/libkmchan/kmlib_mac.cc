// The MAC database and its statistics.
#include <kmchan/mac.h>

#include <cstdio>

#include "channel/request.h"

using namespace kmchan;

namespace {

constexpr size_t kLongestName = 60;

/// Sends `fixed` with `name` behind it. The request lies on the stack, so a clear cannot run out of memory.
template <class T>
int clear(kmlib_cookie* handle, const T& fixed, const char* name) {
  if (handle == nullptr) return KMLIB_EINVAL;
  struct {
    T fixed;
    char name[round_up(kLongestName + 1)];
  } request{fixed, {}};
  if (name != nullptr) {
    const size_t characters = text_view(name, kLongestName).copy(request.name, kLongestName);
    request.fixed.name_len = static_cast<uint8_t>(characters + 1);
  }
  kmlib_native_hdr& header = request.fixed.hdr;
  header.rtsh_seq = next_seq(handle);
  header.rtsh_msglen += static_cast<uint32_t>(round_up(request.fixed.name_len));
  return write_native(handle, &request, header.rtsh_msglen);
}

/// Writes and reads in two steps, because the line on the standard output says which one failed.
template <class T>
int get(kmlib_cookie* handle, const T& fixed, const char* name, T** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<T> request(handle, fixed.hdr.rtsh_type, fixed.hdr.rtsh_op, Read::kNone);
  if (!request) return KMLIB_ENOMEM;
  *request = fixed;
  request.number();
  request.append_text(request->name_len, name, kLongestName);
  request.reads_later();
  if (const int error = request.send()) {
    std::printf("Error in kmlib_write %d\n", error);
    return fail(reply, error);
  }
  Owned<void> answer;
  const int error = read_native(handle, Awaited::native(kAnyType, request->hdr.rtsh_seq), Read::kLong, answer);
  if (error != 0) std::printf("Error in kmlib_long_msg_read %d\n", error);
  *reply = static_cast<T*>(answer.release());
  return error;
}

int kmlib_mac_db_get_common(kmlib_cookie* handle, uint32_t index, const char* name, uint8_t attr28, uint8_t op,
                            uint16_t attr30, kmlib_mac_db_msg** reply) {
  auto request = native_message<kmlib_mac_db_msg>(KMLIB_TYPE_MAC_DB, op);
  request.macdb_index16 = static_cast<uint16_t>(index);
  request.macdb_index32 = index;
  request.macdb_attr28 = attr28;
  request.macdb_attr30 = attr30;
  return get(handle, request, name, reply);
}

int kmlib_mac_db_clear_common(kmlib_cookie* handle, uint16_t index16, uint32_t index32, const char* name,
                              uint16_t attr52, uint8_t attr28, uint64_t attr56, uint8_t attr54, uint8_t attr55) {
  auto request = native_message<kmlib_mac_db_msg>(KMLIB_TYPE_MAC_DB, KMLIB_OP_CLEAR);
  request.macdb_index16 = index16;
  request.macdb_index32 = index32;
  request.macdb_attr28 = attr28;
  request.macdb_attr52 = attr52;
  request.macdb_attr54 = attr54;
  request.macdb_attr55 = attr55;
  request.macdb_attr56 = attr56;
  return clear(handle, request, name);
}

int kmlib_mac_stats_get_common(kmlib_cookie* handle, uint32_t index32, const char* name, uint8_t attr37, uint8_t op,
                               uint64_t attr48, kmlib_mac_stats_msg** reply) {
  auto request = native_message<kmlib_mac_stats_msg>(KMLIB_TYPE_MAC_STATS, op);
  request.macst_index32 = index32;
  request.macst_attr37 = attr37;
  request.macst_attr48 = attr48;
  return get(handle, request, name, reply);
}

int kmlib_mac_stats_clear_common(kmlib_cookie* handle, uint16_t index16, uint32_t index32, const char* name,
                                 uint32_t attr32, uint8_t attr37, uint8_t attr36) {
  auto request = native_message<kmlib_mac_stats_msg>(KMLIB_TYPE_MAC_STATS, KMLIB_OP_CLEAR);
  request.macst_index16 = index16;
  request.macst_index32 = index32;
  request.macst_attr32 = attr32;
  request.macst_attr36 = attr36;
  request.macst_attr37 = attr37;
  return clear(handle, request, name);
}

}  // namespace

int kmlib_mac_db_get_by_index(kmlib_cookie* handle, uint32_t index, uint8_t attr28, uint8_t op, uint16_t attr30,
                              kmlib_mac_db_msg** reply) {
  return kmlib_mac_db_get_common(handle, index, nullptr, attr28, op, attr30, reply);
}

int kmlib_mac_db_get_by_name(kmlib_cookie* handle, const char* name, uint8_t attr28, uint8_t op, uint16_t attr30,
                             kmlib_mac_db_msg** reply) {
  return kmlib_mac_db_get_common(handle, 0, name, attr28, op, attr30, reply);
}

int kmlib_mac_db_clear_by_index(kmlib_cookie* handle, uint16_t index16, uint32_t index32, uint8_t attr28,
                                uint64_t attr56, uint8_t attr54, uint8_t attr55) {
  return kmlib_mac_db_clear_common(handle, index16, index32, nullptr, 0, attr28, attr56, attr54, attr55);
}

int kmlib_mac_db_clear_by_name(kmlib_cookie* handle, const char* name, uint16_t attr52, uint8_t attr28, uint64_t attr56,
                               uint8_t attr54, uint8_t attr55) {
  return kmlib_mac_db_clear_common(handle, 0, 0, name, attr52, attr28, attr56, attr54, attr55);
}

int kmlib_mac_stats_get_by_index(kmlib_cookie* handle, uint32_t index32, uint8_t attr37, uint8_t op, uint64_t attr48,
                                 kmlib_mac_stats_msg** reply) {
  return kmlib_mac_stats_get_common(handle, index32, nullptr, attr37, op, attr48, reply);
}

int kmlib_mac_stats_get_by_name(kmlib_cookie* handle, const char* name, uint8_t attr37, uint8_t op, uint64_t attr48,
                                kmlib_mac_stats_msg** reply) {
  return kmlib_mac_stats_get_common(handle, 0, name, attr37, op, attr48, reply);
}

int kmlib_mac_stats_clear_by_index(kmlib_cookie* handle, uint16_t index16, uint32_t index32, uint8_t attr37,
                                   uint8_t attr36) {
  return kmlib_mac_stats_clear_common(handle, index16, index32, nullptr, 0, attr37, attr36);
}

int kmlib_mac_stats_clear_by_name(kmlib_cookie* handle, const char* name, uint32_t attr32, uint8_t attr37,
                                  uint8_t attr36) {
  return kmlib_mac_stats_clear_common(handle, 0, 0, name, attr32, attr37, attr36);
}
