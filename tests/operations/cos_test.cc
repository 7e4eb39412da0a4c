/*
 * Checks the class-of-service calls of the library against a scripted kernel: the bytes of each
 * request, the errors for bad arguments or lack of memory, and the registration for notifications.
 * The tests share the fixture's `handle`, `kernel` and `heap`, and most run a table in which each
 * call stands beside the message or error it has to give. An answer is scripted before the call
 * that uses it. In the test of queue statistics the order of the calls counts too, because a
 * message that one call leaves unread is what a later call returns.
 */
#include <kmchan/cos.h>
#include <kmchan/idl/gencfg.h>

#include "support/call_table.h"

namespace test {
namespace {

// Queue statistics travel as a framed structure, not as native bytes. The same header serves for
// the expected request and for the reply that a test below scripts.
constexpr Header kVoqGet{.version = 'b', .type = 95, .op = 4, .length = 68, .seq = 2, .sender = 3, .fixed_length = 68};

// `length` is given twice because these requests carry nothing after their fixed part.
Bytes native_get(char version, uint8_t type, uint8_t op, uint16_t length) {
  return native_bytes({.version = version, .type = type, .op = op, .length = length, .seq = 2, .fixed_length = length});
}

using ClassOfService = OperationsTest;

TEST_F(ClassOfService, Requests) {
  for (const uint8_t type : {31, 32, 34, 35, 37, 38, 39, 55, 71, 95}) echo(type);
  // Each optional key has its own place, and a key that the caller did not give stays zero. A
  // classifier asked for by interface fills bytes 32 and 38; asked for by its own index it fills
  // 36 and sets a 1 at 42 instead. The policy call differs: with a fourth key of 2 it sends the
  // first two keys as all ones, so 7, 8, 9 becomes ~0, ~0, 9.
  expect_sent({
      {"info", [&] { return kmlib_cim_get(handle, 4, kept<kmlib_cos_info_msg>()); }, native_get('b', 31, 4, 28)},
      {"fabric", [&] { return kmlib_cfm_get(handle, 5, kept<kmlib_cos_fabric_msg>()); }, native_get('b', 32, 5, 40)},
      {"an interface's classifier", [&] { return kmlib_ccm_get_ifl(handle, 70000, 3, 4, kept<kmlib_cos_class_msg>()); },
       native_get('b', 34, 4, 48).put<uint32_t>(32, 70000).put<uint16_t>(38, 3)},
      {"a classifier", [&] { return kmlib_ccm_get_object(handle, 7, 5, kept<kmlib_cos_class_msg>()); },
       native_get('b', 34, 5, 48).put<uint16_t>(36, 7).put<uint16_t>(42, 1)},
      {"a policy", [&] { return kmlib_cpm_fab_chass_get(handle, 7, 8, 9, 1, 4, kept<kmlib_cos_policy_msg>()); },
       native_get('c', 35, 4, 152).put(40, 7).put(44, 8).put(48, 9).put(52, 1)},
      {"a policy by its third key",
       [&] { return kmlib_cpm_fab_chass_get(handle, 7, 8, 9, 2, 4, kept<kmlib_cos_policy_msg>()); },
       native_get('c', 35, 4, 152).put(40, ~0U).put(44, ~0U).put(48, 9).put(52, 2)},
      {"an interface's rewrite table",
       [&] { return kmlib_crwm_get_ifl(handle, 70000, 3, 6, 4, kept<kmlib_cos_rewrite_msg>()); },
       native_get('c', 37, 4, 56).put<uint32_t>(32, 70000).put<uint16_t>(38, 3).put<uint16_t>(40, 6)},
      {"a rewrite table", [&] { return kmlib_crwm_get_object(handle, 7, 5, kept<kmlib_cos_rewrite_msg>()); },
       native_get('c', 37, 5, 56).put<uint16_t>(36, 7).put<uint16_t>(44, 1)},
      {"a policer", [&] { return kmlib_cpom_get(handle, 9, 4, kept<kmlib_cos_rate_msg>()); },
       native_get('b', 38, 4, 48).put(32, 9)},
      {"a shaper", [&] { return kmlib_csm_get(handle, 9, 5, kept<kmlib_cos_rate_msg>()); },
       native_get('b', 39, 5, 48).put(32, 9)},
      {"the queue map", [&] { return kmlib_cglb_get(handle, 4, kept<kmlib_cos_fc_queue_msg>()); },
       native_get('b', 55, 4, 40)},
      {"an interface's fragmentation map",
       [&] { return kmlib_cfragm_get_ifl(handle, 9, 4, kept<kmlib_cos_fragmap_msg>()); },
       native_get('b', 71, 4, 56).put(32, 9)},
      {"a fragmentation map", [&] { return kmlib_cfragm_get_object(handle, 7, 4, kept<kmlib_cos_fragmap_msg>()); },
       native_get('b', 71, 4, 56).put(36, 7).put(44, 1)},
      {"a fragmentation map with all keys",
       [&] { return kmlib_cfragmap_get(handle, 9, 7, 5, kept<kmlib_cos_fragmap_msg>(), 3); },
       native_get('b', 71, 5, 56).put(32, 9).put(36, 7).put(44, 3)},
      {"queue statistics", [&] { return kmlib_cvoqstats_get(handle, 6, 70000, kept<rt_cos_voqstats_msg>()); },
       frame<rt_cos_voqstats_msg>(kVoqGet, [](auto& m) { m.field_2 = 6, m.field_3 = 70000; })},
  });
}

TEST_F(ClassOfService, Refusals) {
  occupy_request_buffer(handle);
  // Both pointers start at a marker value, so that a write of null can be told from no write at
  // all.
  auto* queues = untouched<kmlib_cos_fc_queue_msg>();
  auto* statistics = untouched<rt_cos_voqstats_msg>();
  expect_refused({
      {"no handle", [&] { return kmlib_cglb_get(nullptr, 4, &queues); }, 22},
      {"no reply pointer", [&] { return kmlib_cim_get(handle, 4, nullptr); }, 22},
      {"the next queue map", [&] { return kmlib_cglb_get(handle, 5, &queues); }, 22},
      {"no memory for the reply",
       [&] { return heap.fail_allocation(1), kmlib_cim_get(handle, 4, kept<kmlib_cos_info_msg>()); }, 12},
      {"statistics without a handle", [&] { return kmlib_cvoqstats_get(nullptr, 0, 0, &statistics); }, 22},
      {"statistics without memory",
       [&] { return heap.fail_allocation(), kmlib_cvoqstats_get(handle, 0, 0, &statistics); }, 12},
  });
  // Arguments that are refused before anything is sent leave the caller's pointer as it was.
  EXPECT_EQ(queues, untouched<kmlib_cos_fc_queue_msg>());
  EXPECT_EQ(statistics, untouched<rt_cos_voqstats_msg>());

  // Once the request has gone out, the kernel's refusal does clear the pointer. A caller must
  // therefore look at the error and not at the pointer.
  kernel.refuse(KMLIB_ENOENT);
  EXPECT_EQ(kmlib_cglb_get(handle, 4, &queues), KMLIB_ENOENT);
  EXPECT_EQ(queues, nullptr);
}

TEST_F(ClassOfService, QueueStatisticsAreReadAfterOneKindOfRefusal) {
  auto* reply = untouched<rt_cos_voqstats_msg>();
  // After ENOENT the call goes on to read a reply. None is queued here, so the result is EAGAIN
  // and not ENOENT.
  kernel.refuse(KMLIB_ENOENT);
  EXPECT_EQ(kmlib_cvoqstats_get(handle, 0, 0, &reply), KMLIB_EAGAIN);
  // EPERM ends the call at once, although a reply is waiting. That reply stays in the queue for
  // the last call of this test.
  kernel.script({.error = KMLIB_EPERM, .replies = {Message(frame<rt_cos_voqstats_msg>(kVoqGet))}});
  EXPECT_EQ(kmlib_cvoqstats_get(handle, 0, 0, &reply), KMLIB_EPERM);
  EXPECT_EQ(reply, untouched<rt_cos_voqstats_msg>());

  kernel.refuse(KMLIB_ENOENT);
  // Nothing new is scripted but the refusal, so the message read here is the one left behind by
  // the EPERM call.
  ASSERT_EQ(kmlib_cvoqstats_get(handle, 0, 0, &reply), 0);
  EXPECT_EQ(reply->hdr.rtsh_type, 95);
  kmlib_msg_idl_release(handle, reply, nullptr);
}

TEST_F(ClassOfService, AProfileIsAttachedIfItsBlobExists) {
  echo(KMLIB_TYPE_GENCFG);
  EXPECT_EQ(inf_ifl_is_cos_policy_attached(0x123, handle), 1);
  const Message request = sent();
  const auto& get = request.as<gencfg_msg>();
  EXPECT_EQ(std::tuple(get.hdr.rtsh_op, get.major_type, get.minor_type, get.flags), std::tuple(4, 8, 16, 2U));
  // The key is two 32-bit words, the interface's index and then a fixed word.
  EXPECT_EQ(Bytes(get.key, get.key_len), hex("[00000123] [40000000]"));

  kernel.refuse(KMLIB_ENOENT);
  EXPECT_EQ(inf_ifl_is_cos_policy_attached(0x123, handle), 0);
  // A null handle also gives 0, so 0 does not tell "no profile" from "could not ask".
  EXPECT_EQ(inf_ifl_is_cos_policy_attached(0x123, nullptr), 0);
}

TEST_F(ClassOfService, Registration) {
  expect_registered({{"all", kmlib_cos_async_register, {31, 32, 34, 35, 36, 37, 38, 39, 55, 71}, {0, 0x10000}}});

  kmlib_cookie* listener = open_listener();
  // Type 35 is taken first, so that the registration of the whole group fails part of the way
  // through.
  ASSERT_EQ(kmlib_setup_async_registration(listener, 35, 0, 0, this, collect), 0);
  EXPECT_EQ(kmlib_cos_async_register(listener, this, collect), KMLIB_EINVAL);
  // The types are registered one after another and not in numeric order: 39 is done before 35 is
  // tried. It stays registered after the failure, while 36 is not reached.
  EXPECT_NE(listener->async_info->reg[39], nullptr) << "shapers come before the type that is taken";
  EXPECT_EQ(listener->async_info->reg[36], nullptr);
}

}  // namespace
}  // namespace test
