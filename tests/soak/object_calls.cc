// The calls on the objects that daemons add, change, delete and read: devices, routes, next hops and blobs.
#include <kmchan/gencfg.h>
#include <kmchan/nexthop.h>
#include <kmchan/route.h>
#include <kmchan/sockaddr.h>

#include <memory>

#include "soak/call_rows.h"
#include "soak/kernel_side.h"

namespace test::soak {
namespace {

/// What the statistics of a route depend on.
constexpr uint32_t kRouteFieldValues = 1000;

/// A host address, which a match looks up.
constexpr uint16_t kAddressLength = 32;

/// How long a wait for the statistics of a route may last. The kernel has answered before the wait begins, unless a
/// fault has kept its answer back.
constexpr timeval kStatisticsWait{.tv_sec = 0, .tv_usec = 50000};

/// A blob is published under this type, with the key "b" and a digit.
constexpr uint16_t kBlobMajor = 15;
constexpr uint16_t kBlobMinor = 21;

// Devices.

std::string found_device(uint32_t index) {
  return "0 device " + std::to_string(index) + " " + device_name(static_cast<uint16_t>(index));
}

std::string expected_device(const World& world, uint16_t index) {
  return has_device(world, index) ? found_device(index) : result(KMLIB_ENOENT);
}

}  // namespace

std::string get_device(kmlib_cookie* on, uint16_t index, uint8_t op) {
  ifdev_msg* device = nullptr;
  const int error = kmlib_ifdm_get_by_index(on, index, op, &device, nullptr);
  const std::string text = describe_device(error, device);
  kmlib_msg_idl_release(on, device, nullptr);
  return text;
}

std::vector<CallRow> device_rows() {
  const auto get = [](Role role) {
    return [role](Rig& rig, Random& random) {
      const uint16_t index = device_to_read(random);
      kmlib_cookie* on = rig.handle(role);
      return Planned{.run = [=] { return get_device(on, index, KMLIB_OP_GET); },
                     .expected = expected_device(rig.world, index),
                     .damaged = damaged_single_get(),
                     .single = true};
    };
  };
  return {
      {"get a device", Role::kPlain, kRequestReply | kFramedAnswer, 3, get(Role::kPlain)},
      {"get a device on the statistics handle", Role::kStats, kRequestReply | kFramedAnswer | kHears, 1,
       get(Role::kStats)},
      {"get the next device", Role::kPlain, kRequestReply, 2,
       [](Rig& rig, Random& random) {
         const auto after = static_cast<uint16_t>(random.below(kDevices + 1));
         const auto next = rig.world.devices.upper_bound(after);
         const uint32_t found = next != rig.world.devices.end() ? *next : kControlDevice;
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] { return get_device(on, after, KMLIB_OP_GETNEXT); }, found_device(found)};
       }},
      {"read all devices through a kernel variable", Role::kPlain, kVariable, 1,
       [](Rig& rig, Random&) {
         std::string expected = "0 devices:";
         for (const uint32_t index : rig.world.devices) expected += " " + std::to_string(index);
         expected += " " + std::to_string(kControlDevice);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] {
                          kmlib_msg_list_t* list = nullptr;
                          std::string text = result(kmlib_ifdm_get_all(on, &list));
                          if (list != nullptr) {
                            text += " devices:";
                            for (int32_t at = 0; at < list->count; ++at) {
                              const auto* device = static_cast<const ifdev_msg*>(kmlib_msg_list_get_by_index(list, at));
                              text += " " + std::to_string(device->ifdm_index);
                            }
                          }
                          kmlib_msg_list_free(on, list);
                          return text;
                        },
                        expected};
       }},
      {"add a device", Role::kPlain, kWrites, 2,
       [](Rig& rig, Random& random) {
         const uint16_t index = soak_device(random);
         const bool there = rig.world.devices.contains(index);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{
             [=] {
               const ifmedia media{};
               return result(kmlib_ifdm_add(on, device_name(index).c_str(), index, 0, &media, nullptr, nullptr));
             },
             result(there ? KMLIB_EEXIST : 0), telling(!there, {KMLIB_TYPE_IFDEV, KMLIB_OP_ADD, index})};
       }},
      // The get that deletes reads a reply all the same, and finds none.
      {"delete a device", Role::kPlain, kRequestReply, 2,
       [](Rig& rig, Random& random) {
         const uint16_t index = soak_device(random);
         const bool there = rig.world.devices.contains(index);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] { return get_device(on, index, KMLIB_OP_DELETE); },
                        result(there ? KMLIB_EAGAIN : KMLIB_ENOENT),
                        telling(there, {KMLIB_TYPE_IFDEV, KMLIB_OP_DELETE, index})};
       }},
      {"change the flags of a device", Role::kPlain, kRequestReply, 2,
       [](Rig& rig, Random& random) {
         const uint16_t index = soak_device(random);
         const uint32_t flag = 1U << random.below(kFlagBits);
         const bool there = rig.world.devices.contains(index);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] { return result(kmlib_ifdm_change_flags(on, index, flag, 0)); },
                        result(there ? 0 : KMLIB_ENOENT), telling(there, {KMLIB_TYPE_IFDEV, KMLIB_OP_CHANGE, index})};
       }},
      {"get the statistics of a device", Role::kPlain, kRequestReply | kNativeAnswer, 2,
       [](Rig& rig, Random& random) {
         const uint16_t index = device_to_read(random);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         const std::string device = std::to_string(index) + " " + device_name(index);
         return Planned{[=] {
                          void* statistics = nullptr;
                          const int error = kmlib_ifdsm_get_by_index(on, index, 0, KMLIB_OP_GET, &statistics);
                          const std::string text = describe_statistics(error, statistics);
                          kmlib_msg_free(on, statistics);
                          return text;
                        },
                        has_device(rig.world, index) ? "0 statistics of device " + device : result(KMLIB_ENOENT)};
       }},
  };
}

namespace {

// Routes.

struct Route {
  uint8_t third;
  uint16_t length;
  std::array<uint8_t, 4> bytes;

  uint32_t key() const { return route_key(length, third); }
};

Route route_to(uint8_t third) { return {third, kRouteLength, {kFirstOctet, 0, third, 0}}; }
constexpr Route kCoveringRoute{0, kCoveringLength, {kFirstOctet, 0, 0, 0}};

/// One of the /24 routes, or the route that covers them.
Route some_route(Random& random) {
  const auto third = static_cast<uint8_t>(random.below(kRoutes + 1));
  return third == kRoutes ? kCoveringRoute : route_to(third);
}

std::string describe_route(int error, const rt_msg* route) {
  std::string text = result(error);
  if (route == nullptr) return text;
  if (route->rt_hdr.rtsh_type != KMLIB_TYPE_ROUTE) return text + " a record of type " + result(route->rt_hdr.rtsh_type);
  text += " route";
  for (uint32_t byte = 0; byte < 4; ++byte) {
    text +=
        (byte == 0 ? " " : ".") + result(byte < route->rt_prefix.pfx_addr_len ? route->rt_prefix.pfx_addr[byte] : 0);
  }
  return text + "/" + result(route->rt_prefix.pfx_plen);
}

std::string describe_route_statistics(int error, const kmlib_rtstats& counters) {
  std::string text = result(error);
  if (error == 0) {
    for (const uint32_t word : counters.words) text += " " + result(static_cast<int>(word));
  }
  return text;
}

std::string get_route_statistics(Rig& rig, kmlib_cookie* on, const Route& route, uint32_t field36,
                                 const timeval& wait) {
  kmlib_rtstats counters{};
  // The request takes the handle's next number; a wait that gives up leaves its answer owed to it.
  const uint32_t number = on->seq + 1;
  const int error = kmlib_rtstats_get(on, 0, 0, 0, field36, route.length, route.bytes.data(), &counters, &wait);
  if (error == KMLIB_EAGAIN) rig.statistics_given_up.emplace(on->fd, number);
  return describe_route_statistics(error, counters);
}

std::string found_route(const Route& route) {
  return "0 route " + result(kFirstOctet) + ".0." + result(route.third) + ".0/" + result(route.length);
}

int add_route(kmlib_cookie* on, const Route& route, uint32_t* acknowledgement) {
  return kmlib_rtm_add(on, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_UCST, 0, 0, 0, 0, 0, 0, nullptr,
                       route.bytes.data(), route.length, nullptr, acknowledgement);
}

}  // namespace

std::vector<CallRow> route_rows() {
  const auto get = [](Role role) {
    return [role](Rig& rig, Random& random) {
      const Route route = some_route(random);
      kmlib_cookie* on = rig.handle(role);
      return Planned{.run =
                         [=] {
                           rt_msg* found = nullptr;
                           const int error = kmlib_rtm_get(on, 0, KMLIB_AF_INET, route.bytes.data(), route.length, 0, 0,
                                                           0, 0, KMLIB_OP_GET, &found, nullptr);
                           const std::string text = describe_route(error, found);
                           kmlib_msg_idl_release(on, found, nullptr);
                           return text;
                         },
                     .expected = rig.world.routes.contains(route.key()) ? found_route(route) : result(KMLIB_ENOENT),
                     .damaged = damaged_single_get(),
                     .single = true};
    };
  };
  // The kernel answers with the longest route that covers the address.
  const auto match = [](Role role) {
    return [role](Rig& rig, Random& random) {
      const auto third = static_cast<uint8_t>(random.below(kRoutes));
      const std::array<uint8_t, 4> address{kFirstOctet, 0, third, 1};
      const World& world = rig.world;
      const std::string expected = world.routes.contains(route_to(third).key())  ? found_route(route_to(third))
                                   : world.routes.contains(kCoveringRoute.key()) ? found_route(kCoveringRoute)
                                                                                 : result(KMLIB_ENOENT);
      kmlib_cookie* on = rig.handle(role);
      return Planned{.run =
                         [=] {
                           rt_msg* found = nullptr;
                           const int error = kmlib_rtmatch_by_prefix(on, 0, KMLIB_AF_INET, 0, address.data(),
                                                                     kAddressLength, &found, nullptr);
                           const std::string text = describe_route(error, found);
                           kmlib_msg_idl_release(on, found, nullptr);
                           return text;
                         },
                     .expected = expected,
                     .damaged = damaged_single_get(),
                     .single = true};
    };
  };
  const auto statistics = [](Role role, timeval wait) {
    return [role, wait](Rig& rig, Random& random) {
      const Route route = some_route(random);
      const uint32_t field36 = random.below(kRouteFieldValues);
      kmlib_cookie* on = rig.handle(role);
      Rig* in = &rig;
      return Planned{.run = [=] { return get_route_statistics(*in, on, route, field36, wait); },
                     .expected = describe_route_statistics(0, route_counters(field36)),
                     .damaged = [](const Damage&) { return Outcome{result(KMLIB_EAGAIN)}; }};
    };
  };
  const auto add = [](bool acknowledged) {
    return [acknowledged](Rig& rig, Random& random) {
      const Route route = some_route(random);
      const bool there = rig.world.routes.contains(route.key());
      kmlib_cookie* on = rig.handle(Role::kPlain);
      return Planned{[=] {
                       uint32_t acknowledgement = UINT32_MAX;
                       const int error = add_route(on, route, acknowledged ? &acknowledgement : nullptr);
                       return result(error) + (acknowledgement != UINT32_MAX ? " acknowledged" : "");
                     },
                     there          ? result(KMLIB_EEXIST)
                     : acknowledged ? "0 acknowledged"
                                    : "0",
                     telling(!there, {KMLIB_TYPE_ROUTE, KMLIB_OP_ADD, route.key()})};
    };
  };
  return {
      {"add a route", Role::kPlain, kWrites, 2, add(false)},
      {"add a route and read its acknowledgement", Role::kPlain, kRequestReply, 1, add(true)},
      {"delete a route", Role::kPlain, kWrites, 3,
       [](Rig& rig, Random& random) {
         const Route route = some_route(random);
         const bool there = rig.world.routes.contains(route.key());
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] {
                          return result(kmlib_rtm_delete_prefix(on, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0,
                                                                route.bytes.data(), route.length, 0));
                        },
                        result(there ? 0 : KMLIB_ENOENT),
                        telling(there, {KMLIB_TYPE_ROUTE, KMLIB_OP_DELETE, route.key()})};
       }},
      {"get a route", Role::kPlain, kRequestReply | kFramedAnswer, 2, get(Role::kPlain)},
      {"get a route on the statistics handle", Role::kStats, kRequestReply | kFramedAnswer | kHears, 1,
       get(Role::kStats)},
      {"match a route", Role::kPlain, kRequestReply | kFramedAnswer, 2, match(Role::kPlain)},
      {"match a route on the statistics handle", Role::kStats, kRequestReply | kFramedAnswer | kHears, 1,
       match(Role::kStats)},
      {"get the statistics of a route", Role::kPlain, kRequestReply | kNativeAnswer | kWaits, 2,
       statistics(Role::kPlain, timeval{})},
      // A statistics daemon waits a while for them, on the handle on which it hears its notifications.
      {"get the statistics of a route on the statistics handle, waiting", Role::kStats,
       kRequestReply | kNativeAnswer | kHears | kWaits, 1, statistics(Role::kStats, kStatisticsWait)},
      // Neither waits. When the first answer comes only after its wait has given up, the second get meets it before
      // its own, which it gets all the same.
      {"get the statistics of two routes", Role::kPlain, kRequestReply | kNativeAnswer | kWaits, 1,
       [](Rig& rig, Random& random) {
         const Route first = some_route(random);
         const Route second = some_route(random);
         const uint32_t first_field = random.below(kRouteFieldValues);
         const uint32_t second_field = (first_field + 1 + random.below(kRouteFieldValues - 1)) % kRouteFieldValues;
         kmlib_cookie* on = rig.handle(Role::kPlain);
         const std::string second_answer = describe_route_statistics(0, route_counters(second_field));
         const auto first_number = std::make_shared<uint32_t>(0);
         Rig* in = &rig;
         return Planned{.run =
                            [=] {
                              const std::string text = get_route_statistics(*in, on, first, first_field, timeval{});
                              *first_number = on->seq;
                              return text + "; " + get_route_statistics(*in, on, second, second_field, timeval{});
                            },
                        .expected = describe_route_statistics(0, route_counters(first_field)) + "; " + second_answer,
                        .damaged =
                            [=](const Damage&) {
                              return Outcome{result(KMLIB_EAGAIN) + "; " + second_answer,
                                             {late_answer_dropped(KMLIB_TYPE_RTSTATS, *first_number)}};
                            }};
       }},
  };
}

namespace {

// Next hops.

std::string describe_next_hop(int error, const rnh_msg* next_hop) {
  std::string text = result(error);
  if (next_hop == nullptr) return text;
  if (next_hop->rnhm_hdr.rtsh_type != KMLIB_TYPE_NEXTHOP) {
    return text + " a record of type " + result(next_hop->rnhm_hdr.rtsh_type);
  }
  return text + " next hop " + std::to_string(next_hop->rnhm_idx.value);
}

/// One that is there, most of the time, or one past them all.
uint32_t some_next_hop(const World& world, Random& random) {
  const std::set<uint32_t>& there = world.next_hops;
  const uint32_t past = there.empty() ? 1 : *there.rbegin() + 1;
  if (there.empty() || random.one_in(4)) return random.between(1, past);
  return *std::next(there.begin(), random.below(there.size()));
}

std::string get_next_hop(kmlib_cookie* on, uint8_t op, uint32_t index) {
  rnh_msg* found = nullptr;
  const int error = kmlib_rnhm_iflnh_get_by_index(on, op, index, KMLIB_AF_INET, &found, nullptr);
  const std::string text = describe_next_hop(error, found);
  kmlib_msg_idl_release(on, found, nullptr);
  return text;
}

std::string found_next_hop(uint32_t index) { return "0 next hop " + std::to_string(index); }

}  // namespace

std::vector<CallRow> next_hop_rows() {
  return {
      // The kernel gives the next index above all that it holds.
      {"add a next hop", Role::kPlain, kRequestReply, 2,
       [](Rig& rig, Random&) {
         const std::set<uint32_t>& there = rig.world.next_hops;
         const uint32_t index = there.empty() ? 1 : *there.rbegin() + 1;
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] {
                          const uint32_t mode = 0;
                          uint32_t added = 0;
                          const int error =
                              kmlib_rnhm_iflnh_add(on, kFirstUnitIndex, KMLIB_AF_INET, 0, 1, &mode, &added, 0);
                          return result(error) + (added != 0 ? " next hop " + std::to_string(added) : "");
                        },
                        found_next_hop(index), std::vector<Signature>{{KMLIB_TYPE_NEXTHOP, KMLIB_OP_ADD, index}}};
       }},
      {"get a next hop", Role::kPlain, kRequestReply, 2,
       [](Rig& rig, Random& random) {
         const uint32_t index = some_next_hop(rig.world, random);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] { return get_next_hop(on, KMLIB_OP_GET, index); },
                        rig.world.next_hops.contains(index) ? found_next_hop(index) : result(KMLIB_ENOENT)};
       }},
      {"walk to the next next hop", Role::kPlain, kRequestReply | kWalks, 2,
       [](Rig& rig, Random& random) {
         const uint32_t after = some_next_hop(rig.world, random) - 1;
         const auto next = rig.world.next_hops.upper_bound(after);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] { return get_next_hop(on, KMLIB_OP_GETNEXT, after); },
                        next != rig.world.next_hops.end() ? found_next_hop(*next) : result(KMLIB_ENOENT)};
       }},
      {"delete a next hop", Role::kPlain, kWrites, 3,
       [](Rig& rig, Random& random) {
         const uint32_t index = some_next_hop(rig.world, random);
         const bool there = rig.world.next_hops.contains(index);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] { return result(kmlib_rnhm_iflnh_delete_by_index(on, index, KMLIB_AF_INET)); },
                        result(there ? 0 : KMLIB_ENOENT), telling(there, {KMLIB_TYPE_NEXTHOP, KMLIB_OP_DELETE, index})};
       }},
  };
}

namespace {

// Configuration blobs.

struct Blob {
  std::array<uint8_t, 2> key;
  std::string content;
};

Blob blob_of(uint8_t number) { return {{'b', number}, "the blob of " + std::to_string(number)}; }

/// The description of an object; the call works on a copy that lives as long as the call.
kmlib_gencfg_req request_for(const Blob& blob) {
  return {.major_type = kBlobMajor,
          .minor_type = kBlobMinor,
          .blob_len = static_cast<uint32_t>(blob.content.size()),
          .key_len = static_cast<uint16_t>(blob.key.size()),
          .blob = blob.content.data(),
          .key = blob.key.data(),
          .flags = KMLIB_GENCFG_FLAG_KEY};
}

}  // namespace

std::vector<CallRow> blob_rows() {
  const auto change = [](uint8_t op) {
    return [op](Rig& rig, Random& random) {
      const auto number = static_cast<uint8_t>(random.below(kBlobs));
      const bool there = rig.world.blobs.contains(number);
      const bool adds = op == KMLIB_OP_ADD;
      kmlib_cookie* on = rig.handle(Role::kPlain);
      return Planned{[=] {
                       const Blob blob = blob_of(number);
                       kmlib_gencfg_req request = request_for(blob);
                       return result(adds ? kmlib_gencfg_add(on, &request) : kmlib_gencfg_delete(on, &request));
                     },
                     result(adds == there ? (adds ? KMLIB_EEXIST : KMLIB_ENOENT) : 0),
                     telling(adds != there, {KMLIB_TYPE_GENCFG, op, number})};
    };
  };
  return {
      {"publish a blob", Role::kPlain, kWrites, 2, change(KMLIB_OP_ADD)},
      {"withdraw a blob", Role::kPlain, kWrites, 2, change(KMLIB_OP_DELETE)},
      {"fetch a blob", Role::kPlain, kRequestReply, 2,
       [](Rig& rig, Random& random) {
         const auto number = static_cast<uint8_t>(random.below(kBlobs));
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] {
                          const Blob blob = blob_of(number);
                          kmlib_gencfg_req request = request_for(blob);
                          gencfg_msg* found = nullptr;
                          std::string text = result(kmlib_gencfg_get(on, &request, KMLIB_OP_GET, &found, nullptr));
                          if (found != nullptr && found->hdr.rtsh_type == KMLIB_TYPE_GENCFG) {
                            text += " " + std::string(reinterpret_cast<const char*>(found->blob), found->blob_len);
                          }
                          kmlib_msg_idl_release(on, found, nullptr);
                          return text;
                        },
                        rig.world.blobs.contains(number) ? "0 " + blob_of(number).content : result(KMLIB_ENOENT)};
       }},
  };
}

}  // namespace test::soak
