#include <kmchan/ifd.h>
#include <kmchan/ifd_stats.h>
#include <kmchan/iff.h>
#include <kmchan/ifl.h>
#include <kmchan/ifl_stats.h>
#include <kmchan/ifstate.h>

#include "support/call_table.h"

namespace test {
namespace {

// The fixed part is 72 bytes, and a name follows it, padded to a multiple of four. "ge123456"
// takes 9 bytes with its null, padded to 12, so the length is 84; a name cut to 60 characters
// takes 61, padded to 64, which makes 136.
Bytes device_stats(uint8_t op, uint32_t length = 72, uint32_t seq = 2) {
  return native_bytes({.version = 'c', .type = 15, .op = op, .length = length, .seq = seq, .fixed_length = 72});
}
Bytes unit_stats(uint8_t op, uint32_t length = 72) {
  return native_bytes({.version = 'd', .type = 16, .op = op, .length = length, .seq = 2, .fixed_length = 72});
}
// The fixed part is 48 bytes here, so the same eight-letter name gives 48 + 12 = 60.
Bytes alarms(uint32_t length) {
  return native_bytes({.version = 'e', .type = 20, .op = 4, .length = length, .seq = 2, .fixed_length = 48});
}

class InterfaceStats : public OperationsTest {
 protected:
  // The product is set outside the fixture, through a pointer to a local of the test. It has to be
  // reset before another test could follow that pointer.
  ~InterfaceStats() override { kmhost_set_product(nullptr); }
};

TEST_F(InterfaceStats, StateByItsSequenceNumber) {
  echo(47);
  Bytes request = native_bytes({.version = 'c', .type = 47, .op = 5, .length = 72, .seq = 2, .fixed_length = 72});
  // The number needs more than 32 bits: were its upper half lost, the request would carry 2.
  expect_sent({{"get next", [&] { return kmlib_ifsm_get(handle, 0x100000002, 5, kept<kmlib_ifstate_msg>()); },
                request.put(24, uint64_t{0x100000002})}});

  auto* reply = untouched<kmlib_ifstate_msg>();
  expect_refused({
      {"no handle", [&] { return kmlib_ifsm_get(nullptr, 1, 4, &reply); }, KMLIB_EINVAL},
      {"nowhere to reply", [&] { return kmlib_ifsm_get(handle, 1, 4, nullptr); }, KMLIB_EINVAL},
  });
  // A refused argument leaves the pointer as it was, whereas the failed allocation below sets it
  // to null.
  EXPECT_EQ(reply, untouched<kmlib_ifstate_msg>());
  heap.fail_allocation();  // the reply's buffer: the request is built in the handle's
  EXPECT_EQ(kmlib_ifsm_get(handle, 1, 4, &reply), KMLIB_ENOMEM);
  EXPECT_EQ(reply, nullptr);
}

TEST_F(InterfaceStats, Requests) {
  for (const uint8_t type : {15, 16, 20, 70}) echo(type);
  const std::string long_name(70, 'n');
  // Sixty characters are kept here, one more than in the requests for the units themselves, and
  // the length byte counts the null as well: 61.
  const std::string cut_name(60, 'n');
  // Run in front of the asynchronous calls, which take no reply pointer.
  const auto unanswered = [&] { kernel.script({}); };

  // Not every argument reaches the kernel. The 99 given to the unit calls appears nowhere in their
  // bytes, and unit number 12 is left out when there is no name to go with it. The asynchronous
  // device request sends its flags 0x40 as 0x41, and has sequence number 0 where the unit's has 2.
  expect_sent({
      {"a device by name", [&] { return kmlib_ifdsm_get_by_name(handle, "ge123456", 3, 4, kept<void>()); },
       device_stats(4, 84).put<uint8_t>(28, 3).put<uint8_t>(31, 9).put_text(72, "ge123456")},
      {"a device by too long a name",
       [&] { return kmlib_ifdsm_get_by_name(handle, long_name.c_str(), 0, 4, kept<void>()); },
       device_stats(4, 136).put<uint8_t>(31, 61).put_text(72, cut_name)},
      {"the next device", [&] { return kmlib_ifdsm_get_by_index(handle, 0x102, 3, 5, kept<void>()); },
       device_stats(5).put<uint16_t>(26, 0x102).put<uint8_t>(28, 3)},
      {"queues", [&] { return kmlib_ifdsm_voq_get_by_index(handle, 9, 3, 4, kept<void>()); },
       device_stats(4).put<uint16_t>(26, 9).put<uint8_t>(28, 3).put<uint16_t>(58, 0x100)},
      {"clear a device", [&] { return kmlib_ifdsm_clear_by_index(handle, 9, 3); },
       device_stats(6).put<uint16_t>(26, 9).put<uint8_t>(28, 3)},
      {"a device, asynchronously",
       [&] { return unanswered(), async_kmlib_ifdsm_get_by_index_kernel(handle, 0x40, 9, "xle1", 3, 4, 77); },
       device_stats(4, 72, 0).put<uint16_t>(26, 9).put<uint8_t>(28, 3).put<uint16_t>(58, 0x41).put<uint32_t>(68, 77)},
      {"alarms by name", [&] { return kmlib_ifdalm_get_by_if_name(handle, "ge123456", 4, kept<void>()); },
       alarms(60).put<uint16_t>(36, 9).put_text(48, "ge123456")},
      {"alarms by index", [&] { return kmlib_ifdalm_get_by_if_index(handle, 9, 4, kept<void>()); },
       alarms(48).put<uint16_t>(24, 9)},
      {"a unit by index", [&] { return kmlib_iflsm_get_by_index_and_subtype(handle, 9, 99, 3, 4, kept<void>()); },
       unit_stats(4).put<uint32_t>(32, 9).put<uint8_t>(38, 3)},
      {"a unit by too long a name",
       [&] { return kmlib_iflsm_get_by_name_and_subtype(handle, long_name.c_str(), 12, 99, 3, 4, kept<void>()); },
       unit_stats(4, 136).put<uint32_t>(28, 12).put<uint8_t>(38, 3).put<uint8_t>(41, 61).put_text(72, cut_name)},
      {"no unit number without a name",
       [&] { return __kmlib_iflsm_get_common(handle, 9, nullptr, 12, 0, 4, kept<void>()); },
       unit_stats(4).put<uint32_t>(32, 9)},
      {"clear a unit", [&] { return kmlib_iflsm_clear_by_index(handle, 9, 3); },
       unit_stats(6).put<uint32_t>(32, 9).put<uint8_t>(38, 3)},
      {"a unit, asynchronously",
       [&] { return unanswered(), async_kmlib_iflsm_get_by_index_kernel(handle, 9, "ge1", 3, 4, 77); },
       unit_stats(4).put<uint32_t>(32, 9).put<uint8_t>(38, 3).put<uint16_t>(58, 1).put<uint32_t>(68, 77)},
      {"a family", [&] { return kmlib_iffsm_get_by_index(handle, 9, 28, 3, 4, kept<void>()); },
       native_bytes({.version = 'd', .type = 70, .op = 4, .length = 48, .seq = 2, .fixed_length = 48})
           .put<uint32_t>(32, 9)
           .put<uint8_t>(38, 3)
           .put<uint8_t>(41, 28)},
  });
}

TEST_F(InterfaceStats, Refusals) {
  const auto device_async = [&](uint16_t flags, const char* name, uint8_t op) {
    // The closure runs after this helper has returned, so it has to copy the arguments; a
    // reference to them would dangle.
    return [=, this] { return async_kmlib_ifdsm_get_by_index_kernel(handle, flags, 1, name, 0, op, 0); };
  };
  const auto unit_async = [&](const char* name, uint8_t op) {
    return [=, this] { return async_kmlib_iflsm_get_by_index_kernel(handle, 1, name, 0, op, 0); };
  };
  // The name is checked before the operation: a missing one gives 22 even where the operation
  // alone would give 45. Flag 0x40 is accepted by itself but not together with 0x80, and "xle1",
  // which the device call takes, is refused for a unit.
  expect_refused({
      {"no reply pointer", [&] { return kmlib_ifdsm_get_by_index(handle, 1, 0, 4, nullptr); }, 22},
      {"no handle to clear a device", [&] { return kmlib_ifdsm_clear_by_index(nullptr, 1, 0); }, 22},
      {"no handle to clear a unit", [&] { return kmlib_iflsm_clear_by_index(nullptr, 1, 0); }, 22},
      {"no handle for alarms", [&] { return kmlib_ifdalm_get_by_if_index(nullptr, 1, 4, kept<void>()); }, 22},
      {"no unit name", [&] { return kmlib_iflsm_get_by_name(handle, nullptr, 0, 0, 4, kept<void>()); }, 22},
      {"device: no name", device_async(0x40, nullptr, 1), 22},
      {"device: an add", device_async(0x40, "ge0", 1), 45},
      {"device: a loopback", device_async(0x40, "lo0", 4), 45},
      {"device: both flags", device_async(0xc0, "ge0", 4), 45},
      {"unit: no name", unit_async(nullptr, 6), 22},
      {"unit: a clear", unit_async("ge0", 6), 45},
      {"unit: a prefix that only devices have", unit_async("xle1", 4), 45},
  });
}

TEST_F(InterfaceStats, CallsDifferInWhetherALackOfMemoryClearsTheReplyPointer) {
  // With the handle's own buffer taken, a request needs memory too, so an allocation can fail
  // before the one for the reply.
  occupy_request_buffer(handle);
  const auto reply_after = [&](size_t allocations, const std::function<int(void**)>& call) {
    void* reply = untouched<void>();
    heap.fail_allocation(allocations);
    EXPECT_EQ(call(&reply), 12);
    return reply;
  };
  // After a failure the first two calls leave the caller's pointer as it was and the last two set
  // it to null. A caller therefore has to go by the return value and not by the pointer.
  EXPECT_NE(reply_after(0, [&](void** out) { return kmlib_ifdsm_get_by_index(handle, 1, 0, 4, out); }), nullptr);
  EXPECT_NE(reply_after(1, [&](void** out) { return kmlib_iffsm_get_by_index(handle, 1, 2, 0, 4, out); }), nullptr);
  EXPECT_EQ(reply_after(1, [&](void** out) { return kmlib_ifdalm_get_by_if_index(handle, 1, 4, out); }), nullptr);
  EXPECT_EQ(reply_after(0, [&](void** out) { return kmlib_iflsm_get_by_index(handle, 1, 0, 4, out); }), nullptr);
  // Holds for the later allocation as well: a call gathers all its memory before it sends, so a
  // shortage leaves no request behind.
  EXPECT_TRUE(nothing_sent());
}

TEST_F(InterfaceStats, Registrations) {
  expect_registered({
      {"devices", kmlib_ifdsm_async_kernel_register, {15}, {0, 0}},
      {"units", kmlib_iflsm_async_kernel_register, {16}, {0, 0}},
      {"state", kmlib_ifsm_async_register, {47}, {0, 0x1000000}},
      {"client information", kmlib_ifsclim_async_register, {85}, {0, 0}},
      {"end of chain", kmlib_ifstate_eochain_register, {85}, {0, 0}},
  });
}

TEST_F(InterfaceStats, OnlySomePlatformsAllowRegistration) {
  const product_info other{.platform = 99};
  // Without product information the answer is 22. With it the second member decides: 0 gives 45,
  // and 1 allows the registration on platform 99.
  for (const auto& [product, result] :
       {std::pair{kmhost_product{nullptr, 1}, 22}, {{&other, 0}, 45}, {{&other, 1}, 0}}) {
    kmhost_set_product(&product);
    EXPECT_EQ(kmlib_ifdsm_async_kernel_register(open_listener(), this, collect), result);
    // Gives 22 for all three products, even the one that allows registration, because this handle
    // is refused first.
    EXPECT_EQ(kmlib_iflsm_async_kernel_register(handle, this, collect), 22) << "the handle is checked first";
  }
}

TEST_F(InterfaceStats, OnlyTheEndOfAChainIsDelivered) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifsclim_async_register(listener, this, collect), 0);
  // The unwanted message goes first, which also shows that passing over it does not hold up the
  // one behind. Each has its subtype as its operation too, so the test can tell which one arrived.
  for (const uint8_t subtype : {1, 0}) {
    kernel.notify(listener->fd, Message(native_bytes({.type = 85, .op = subtype, .length = 28}).put(24, subtype)));
  }
  drain(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_op, 0);
}

TEST_F(InterfaceStats, TheStandInAnswersForInterfacesThatExist) {
  const ifmedia media{};
  EXPECT_EQ(kmlib_ifdsm_clear_by_index(handle, 4, 0), KMLIB_ENOENT);
  // The order matters: the unit needs its device, and the family needs its unit.
  ASSERT_EQ(kmlib_ifdm_add(handle, "ge0", 4, 0, &media, nullptr, nullptr), 0);
  ASSERT_EQ(kmlib_iflm_update(handle, 8, 4, 1, 0, nullptr, nullptr, KMLIB_OP_ADD), 0);
  ASSERT_EQ(kmlib_iffm_update(handle, 8, 2, 0, 0, 0, nullptr, KMLIB_OP_ADD), 0);
  EXPECT_EQ(kmlib_ifdsm_clear_by_index(handle, 4, 0), 0);
  EXPECT_EQ(kmlib_iffsm_get_by_index(handle, 8, 2, 0, 4, kept<void>()), 0);

  void** reply = kept<void>();
  ASSERT_EQ(kmlib_ifdalm_get_by_if_name(handle, "ge0", 4, reply), 0);
  EXPECT_EQ(static_cast<kmlib_ifdalarm_msg*>(*reply)->ifda_index, 4);
  // Starting from index 0, the next device is number 4. Its name follows the 72 bytes of the fixed
  // part.
  ASSERT_EQ(kmlib_ifdsm_get_by_index(handle, 0, 0, KMLIB_OP_GETNEXT, reply = kept<void>()), 0);
  EXPECT_STREQ(static_cast<char*>(*reply) + 72, "ge0");
  ASSERT_EQ(kmlib_iflsm_get_by_name(handle, "ge0", 1, 0, 4, reply = kept<void>()), 0);
  EXPECT_EQ(static_cast<kmlib_iflstats_msg*>(*reply)->iflsm_index, 8U);
  // "ge0" and its null take 4 bytes and need no padding; 32 more bytes follow them.
  EXPECT_EQ(static_cast<kmlib_iflstats_msg*>(*reply)->hdr.rtsh_msglen, 72U + 4 + 32);

  kmlib_cookie* listener = open_listener();
  kmlib_set_used_by_stats(listener, 1);
  ASSERT_EQ(kmlib_iflsm_async_kernel_register(listener, this, collect), 0);
  // Returns 0 once the request is sent. The statistics arrive later through the registered
  // callback, and so the listener has to be drained before they are counted.
  ASSERT_EQ(async_kmlib_iflsm_get_by_index_kernel(listener, 8, "ge0", 0, 4, 77), 0);
  drain(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_seq, 0U);
  EXPECT_THAT(reports, testing::IsEmpty());
}

}  // namespace
}  // namespace test
