#include "soak/rig.h"

#include <kmchan/async.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/gencfg.h>
#include <kmchan/ifl_lookup.h>
#include <kmchan/nexthop.h>
#include <kmchan/route.h>

#include <cstring>

namespace test::soak {
namespace {

std::string name_of(uint8_t type) {
  switch (type) {
    case KMLIB_TYPE_IFDEV: return "device";
    case KMLIB_TYPE_ROUTE: return "route";
    case KMLIB_TYPE_NEXTHOP: return "next hop";
    case KMLIB_TYPE_GENCFG: return "blob";
    default: return "type " + std::to_string(type);
  }
}

std::string op_name(uint8_t op) {
  switch (op) {
    case KMLIB_OP_ADD: return "added";
    case KMLIB_OP_CHANGE: return "changed";
    case KMLIB_OP_DELETE: return "deleted";
    default: return "op " + std::to_string(op);
  }
}

const kmlib_native_hdr& header_of(const void* message) { return *static_cast<const kmlib_native_hdr*>(message); }

std::string describe_device(const ifdev_msg& device) {
  if (device.ifdm_hdr.rtsh_type != KMLIB_TYPE_IFDEV)
    return " a record of type " + std::to_string(device.ifdm_hdr.rtsh_type);
  return " device " + std::to_string(device.ifdm_index) + " " +
         std::string(device.ifdm_name, device.ifdm_name_len - (device.ifdm_name_len != 0));
}

}  // namespace

std::string to_string(const std::vector<Signature>& signatures) {
  std::string text = "[";
  for (const Signature& each : signatures) {
    if (text.size() > 1) text += ", ";
    text += name_of(each.type) + " " + (each.key == kNativeKey ? "native" : std::to_string(each.key)) + " " +
            op_name(each.op);
  }
  return text + "]";
}

std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  for (const std::string& each : texts) text += (text.empty() ? "" : " | ") + each;
  return text;
}

std::optional<Signature> signature_of(const void* record) {
  const auto& header = *static_cast<const rts_hdr*>(record);
  const auto signed_as = [&](uint32_t key) { return Signature{header.rtsh_type, header.rtsh_op, key}; };
  switch (header.rtsh_type) {
    case KMLIB_TYPE_IFDEV: return signed_as(static_cast<const ifdev_msg*>(record)->ifdm_index);
    case KMLIB_TYPE_ROUTE: {
      const prefix& to = static_cast<const rt_msg*>(record)->rt_prefix;
      return signed_as(route_key(to.pfx_plen, to.pfx_addr_len > 2 ? to.pfx_addr[2] : 0));
    }
    case KMLIB_TYPE_NEXTHOP: return signed_as(static_cast<const rnh_msg*>(record)->rnhm_idx.value);
    case KMLIB_TYPE_GENCFG: {
      const auto& blob = *static_cast<const gencfg_msg*>(record);
      return signed_as(blob.key_len == 2 ? blob.key[1] : UINT32_MAX);
    }
    default: return std::nullopt;
  }
}

std::string device_name(uint16_t index) {
  return index == kControlDevice ? kControlName : "soak" + std::to_string(index);
}

void World::apply(const Signature& notification) {
  std::set<uint32_t>* keys = nullptr;
  switch (notification.type) {
    case KMLIB_TYPE_IFDEV: keys = notification.key != kControlDevice ? &devices : nullptr; break;
    case KMLIB_TYPE_ROUTE: keys = &routes; break;
    case KMLIB_TYPE_NEXTHOP: keys = &next_hops; break;
    case KMLIB_TYPE_GENCFG: keys = &blobs; break;
    default: break;
  }
  if (keys == nullptr) return;
  if (notification.op == KMLIB_OP_ADD) keys->insert(notification.key);
  if (notification.op == KMLIB_OP_DELETE) keys->erase(notification.key);
}

void hear(kmlib_cookie* handle, void* signatures, void* message, uint32_t native_type) {
  auto& heard = *static_cast<std::vector<Signature>*>(signatures);
  const kmlib_native_hdr& header = header_of(message);
  if (native_type != 0) {
    heard.push_back({header.rtsh_type, header.rtsh_op, kNativeKey});
    kmlib_msg_free(handle, message);
    return;
  }
  heard.push_back(signature_of(message).value_or(Signature{header.rtsh_type, header.rtsh_op, 0}));
  kmlib_msg_idl_release(handle, message, nullptr);
}

void collect_counters(kmlib_cookie* handle, void* rig, void* first_part, uint32_t /*native_type*/) {
  if (static_cast<Rig*>(rig)->counter_handler_ends_record) kmlib_destroy_async_context(handle);
  kmlib_msg_list_t* list = nullptr;
  uint32_t cookie = 0;
  const int error = kmlib_dfwsm_get_async_cb(handle, first_part, &list, nullptr, nullptr, &cookie);
  static_cast<Rig*>(rig)->counter_answers.push_back(describe_counters(error, list) + " cookie " +
                                                    std::to_string(cookie));
  kmlib_msg_list_free(handle, list);
}

kmstandin::ListenWords alarm_listen_words() { return kmstandin::listen_words_of(KMLIB_TYPE_IFDALARM).front(); }

int set_listen_words(kmlib_cookie* handle, const kmstandin::ListenWords& words) {
  const uint32_t bits[] = {words.word0, words.word1};
  return kmlib_setsockopt(handle, ROUTE_LISTEN_BITS, bits, sizeof bits);
}

int wake_until_drained(Rig& rig, kmlib_cookie* on) {
  int woken = kmlib_async_event_process(on);
  while (woken == 0 && rig.kernel.queued(on->fd) != 0) woken = kmlib_async_event_process(on);
  return woken;
}

std::string describe_device(int error, const ifdev_msg* device) {
  return std::to_string(error) + (device != nullptr ? describe_device(*device) : "");
}

// A native message that a read hands out is as long as its header says, and never shorter than the header. A frame
// starts with its magic word, where a native message has a word of 0.

std::string describe_statistics(int error, const void* statistics) {
  std::string text = std::to_string(error);
  if (statistics == nullptr) return text;
  const auto* bytes = static_cast<const char*>(statistics);
  const kmlib_native_hdr& header = header_of(statistics);
  if (header.rtsh_marker != 0) return text + " a frame";
  if (header.rtsh_type != KMLIB_TYPE_IFDSTATS) return text + " a message of type " + std::to_string(header.rtsh_type);
  kmlib_ifdstats_msg fixed{};
  if (header.rtsh_msglen < sizeof fixed) return text + " " + std::to_string(header.rtsh_msglen) + " bytes";
  std::memcpy(&fixed, statistics, sizeof fixed);
  const size_t name_length = std::min<size_t>(fixed.ifdsm_name_len, header.rtsh_msglen - sizeof fixed);
  return text + " statistics of device " + std::to_string(fixed.ifdsm_index) + " " +
         std::string(bytes + sizeof fixed, strnlen(bytes + sizeof fixed, name_length));
}

std::string describe_counter_part(const void* part) {
  const kmlib_native_hdr& header = header_of(part);
  kmlib_dfwstats_msg fixed{};
  std::memcpy(&fixed, part, std::min<size_t>(sizeof fixed, header.rtsh_msglen));
  const bool whole = fixed.hdr.rtsh_fixed_len + size_t{fixed.data_len} <= header.rtsh_msglen;
  if (fixed.hdr.rtsh_type == KMLIB_TYPE_DFWSTATS && whole) {
    return "[" + std::string(static_cast<const char*>(part) + fixed.hdr.rtsh_fixed_len, fixed.data_len) + "]";
  }
  return "[type " + std::to_string(fixed.hdr.rtsh_type) + ", " + std::to_string(header.rtsh_msglen) + " bytes]";
}

std::string describe_counters(int error, const kmlib_msg_list_t* list) {
  std::string text = std::to_string(error);
  if (list == nullptr) return text;
  text += " " + std::to_string(list->count) + " parts:";
  for (int32_t index = 0; index < list->count; ++index) {
    text += " " + describe_counter_part(kmlib_msg_list_get_by_index(list, index));
  }
  return text;
}

std::string control(Rig& rig, Role role) {
  switch (role) {
    case Role::kLookup: {
      const std::string unit = std::string(kControlName) + ".1";
      return "index " + std::to_string(ifl_getindexbyifname(unit.c_str())) + "; index " +
             std::to_string(if_nametoindex(kControlName));
    }
    case Role::kListener:
      // What the listener must hear of it is checked with all that it hears.
      return std::to_string(kmlib_ifdm_change_flags(rig.handle(Role::kPlain), kControlDevice, 1, 0));
    default: {
      kmlib_cookie* on = rig.handle(role);
      ifdev_msg* device = nullptr;
      const int error = kmlib_ifdm_get_by_index(on, kControlDevice, KMLIB_OP_GET, &device, nullptr);
      std::string text = describe_device(error, device);
      kmlib_msg_idl_release(on, device, nullptr);
      void* statistics = nullptr;
      const int statistics_error = kmlib_ifdsm_get_by_index(on, kControlDevice, 0, KMLIB_OP_GET, &statistics);
      text += "; " + describe_statistics(statistics_error, statistics);
      kmlib_msg_free(on, statistics);
      return text;
    }
  }
}

std::string control_answer(Role role) {
  const std::string device = std::to_string(kControlDevice) + " " + kControlName;
  switch (role) {
    case Role::kLookup:
      return "index " + std::to_string(kFirstUnitIndex + 1) + "; index " + std::to_string(kFirstUnitIndex);
    case Role::kListener: return "0";
    default: return "0 device " + device + "; 0 statistics of device " + device;
  }
}

}  // namespace test::soak
