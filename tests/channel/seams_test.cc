// A handle's account is one queue on every kind of handle, fixed where each request is written: a handle that changes
// kind, a record that is destroyed, the daemon's own reads and the bound of late answers meet it without handing an
// answer to anyone it was not owed to, or dropping one that someone still awaits.
#include <kmchan/async.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/idl/pfe_down_map.h>
#include <kmchan/options.h>
#include <kmchan/pfe.h>
#include <kmchan/route_stats.h>
#include <kmchan/route_table.h>

#include "channel/channel_test.h"
#include "support/call_table.h"

namespace test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::EndsWith;

Bytes table_frame(uint16_t index) {
  return frame<rtb_msg>({.version = 'b', .type = KMLIB_TYPE_RTTABLE, .op = KMLIB_OP_GET, .fixed_length = 208},
                        [&](rtb_msg& table) { table.rtbm_tid = index; });
}

class Seams : public ChannelTest {
 protected:
  /// A counter get that does not wait, whose answer of `parts` parts the kernel queues at once.
  void counters_collected_later(kmlib_cookie* on, uint8_t parts) {
    std::vector<Bytes> answer;
    for (uint8_t part = 1; part <= parts; ++part) answer.push_back(counter_part(part < parts ? 1 : 0));
    kernel.script({.replies = messages(answer)});
    uint32_t seq = 0;
    kmlib_msg_list_t* none = nullptr;
    ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
  }
};

// An answer that a plain handle was owed to nobody, as its call reads none, stays owed to nobody when the handle starts
// hearing before the next request: that request drops it with its report, and no handler gets it as a notification.
TEST_F(Seams, AHandleThatStartsHearingHandsNoOldAnswerToAHandler) {
  const struct {
    const char* what;
    Bytes answer;
    std::function<int(kmlib_cookie*)> call;
    std::function<int(kmlib_cookie*)> hear;
  } cases[] = {
      {"a route-table get that is not read", table_frame(3),
       [](kmlib_cookie* on) { return kmlib_rtbm_update(on, 3, KMLIB_AF_INET, 0, "t", 0, 0, KMLIB_OP_GET); },
       [this](kmlib_cookie* on) { return kmlib_rtbm_async_register(on, this, collect); }},
      {"the down-map request, answered with a frame",
       frame<pfe_dwn_map_msg_idl>({.version = 'b', .type = KMLIB_TYPE_PFE_DWN_MAP, .op = KMLIB_OP_GET}),
       [](kmlib_cookie* on) {
         const uint8_t key[8] = {};
         return kmlib_pfe_dwn_map_send_req(on, 1, key, 0, nullptr);
       },
       [this](kmlib_cookie* on) { return kmlib_pfe_dwn_map_async_register(on, this, collect); }},
  };
  for (const auto& [what, answer, call, hear] : cases) {
    SCOPED_TRACE(what);
    kmlib_cookie* on = open_handle();
    kernel.reply(Message(answer));
    ASSERT_EQ(call(on), 0);
    int fd = -1;
    ASSERT_EQ(kmlib_set_async_info_nocontext(on, &fd), 0);
    ASSERT_EQ(hear(on), 0);
    EXPECT_EQ(device_get(on, 77), 77);
    kmlib_async_event_process(on);
    EXPECT_THAT(notifications, IsEmpty());
    EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type " + std::to_string(answer[8]) + ", " +
                                            std::to_string(answer.size()) + " bytes, that no request awaits\n"));
    EXPECT_EQ(kernel.queued(on->fd), 0U);
  }
}

// The parts of an answer collected later are their collector's on any handle: a record destroyed while they are kept
// drops the notifications that it kept, and leaves the parts for the collection, which gets them all.
TEST_F(Seams, ADestroyedRecordLeavesThePartsForTheirCollector) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  counters_collected_later(listener, 2);
  kernel.notify(listener->fd, Message(device_frame(9)));
  EXPECT_EQ(device_get(listener, 77), 77);
  ASSERT_EQ(kmlib_destroy_async_context(listener), 0);
  EXPECT_EQ(collected(listener), 2);
  void* left = nullptr;
  EXPECT_EQ(kmlib_long_msg_read(listener, &left, nullptr), KMLIB_EAGAIN) << "the notification went with the record";
  EXPECT_THAT(notifications, IsEmpty());
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  take_reports();
}

// No read of the daemon's takes a part of an answer collected later: it gets the answer to its own write, and the
// collection then gets every part.
TEST_F(Seams, ADaemonsReadLeavesThePartsForTheirCollector) {
  const std::vector<DaemonsRead> reads = daemons_reads();
  for (const auto& [what, read] : reads) {
    SCOPED_TRACE(what);
    counters_collected_later(handle, 2);
    const ifdev_msg five = device(5);
    ASSERT_EQ(kmlib_msg_write_idl(handle, &five, nullptr), 0);
    EXPECT_EQ(read(handle), 5);
    EXPECT_EQ(collected(handle), 2);
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    EXPECT_THAT(take_reports(), IsEmpty());
  }
}

// A late answer is matched by its type and number until the handle writes the 65th request after its own: what came
// before that request is matched by its sweep, and the answer is forgotten after it. On a handle that hears, its
// handler never gets it.
TEST_F(Seams, ALateAnswerIsMatchedUpToTheBound) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(listen(listener, KMLIB_TYPE_RTSTATS), 0);
  for (kmlib_cookie* on : {handle, listener}) {
    SCOPED_TRACE(on == handle ? "plain" : "hearing");
    const uint32_t number = give_up_on_statistics(on);
    for (uint16_t get = 0; get < 64; ++get) ASSERT_EQ(device_get(on, 1), 1);
    EXPECT_THAT(take_reports(), IsEmpty());
    inject(on, statistics(5, number));
    EXPECT_EQ(device_get(on, 77), 77);
    if (on == listener) kmlib_async_event_process(on);
    EXPECT_THAT(notifications, IsEmpty());
    EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped the answer of type 4 to request " + std::to_string(number) +
                                            ", which came after its call gave up\n"));
  }

  // One that comes after the 65th request is met as any other message: the handlers' on a handle that hears.
  for (kmlib_cookie* on : {handle, listener}) {
    SCOPED_TRACE(on == handle ? "plain, after the bound" : "hearing, after the bound");
    const uint32_t number = give_up_on_statistics(on);
    for (uint16_t get = 0; get < 65; ++get) ASSERT_EQ(device_get(on, 1), 1);
    EXPECT_THAT(take_reports(), ElementsAre("ERROR forgot the answer of type 4 to request " + std::to_string(number) +
                                            ", which has not come\n"));
    inject(on, statistics(5, number));
    EXPECT_EQ(device_get(on, 77), 77);
    if (on == listener) {
      kmlib_async_event_process(on);
      ASSERT_EQ(notifications.size(), 1U);
      EXPECT_EQ(notifications[0].native_type, KMLIB_TYPE_RTSTATS);
      notifications.clear();
      take_reports();
    } else {
      EXPECT_THAT(take_reports(), ElementsAre(AllOf(StartsWith("ERROR dropped a message of type 4, 96 bytes"),
                                                    EndsWith("that no request awaits\n"))));
    }
  }
}

// On a handle that listens without a record, a batch whose first reply does not decode and whose other replies came in
// the same read takes every reply off the account as it takes it off the socket: a notification queued behind the
// batch is passed over as one, and is never dropped as a reply owed.
TEST_F(Seams, AReplyThatDoesNotDecodeLeavesTheAccount) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  const uint32_t device_bits[2] = {0x20, 0};
  ASSERT_EQ(kmlib_setsockopt(handle, ROUTE_LISTEN_BITS, device_bits, sizeof device_bits), 0);
  kernel.reply(Message(damaged_device_frame(1) + device_frame(2) + device_frame(3)));
  kernel.script({.replies = {}, .notifications = {Message(device_frame(9))}});
  {
    Batch batch(handle, 3);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "r22 - -");
  }
  EXPECT_EQ(device_get(handle, 77), 77);
  Reports reports = take_reports();
  std::erase_if(reports, [](const std::string& report) { return report.starts_with("DEBUG "); });
  const std::string reply_dropped = "ERROR dropped a message of type 5, 144 bytes, that no request awaits\n";
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR kmlib_read_and_decode_bulk_iov: IDL decoding error(22) for msg 0\n",
                                   reply_dropped, reply_dropped,
                                   "ERROR passed over a notification of type 5: the handle has no handlers for it\n"));
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

// A batch enters every reply that it is owed, up to the largest that a write can take: on a handle that hears, none of
// the replies that its entries do not want reaches a handler, and the next request takes all of them off, however
// many notifications came between them, and keeps those for their handler.
TEST_F(Seams, ALargeBatchOwesEveryReply) {
  kmlib_cookie* listener = open_bulk_listener(16 << 20);
  constexpr uint16_t kEntries = 40000;
  kernel.serve(KMLIB_TYPE_IFDEV, [](const Message& request) {
    return kmstandin::Answer{.replies = {request}, .notifications = {Message(native(KMLIB_TYPE_IFDEV, 28, 0))}};
  });
  {
    Batch batch(listener, kEntries);
    for (kmlib_iov& entry : batch.entries) entry.reply = nullptr;
    EXPECT_EQ(batch.write(), 0);
  }
  kernel.serve(KMLIB_TYPE_IFDEV, [](const Message& request) { return kmstandin::Answer{.replies = {request}}; });
  EXPECT_EQ(device_get(listener, 77), 77);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  kmlib_async_event_process(listener);
  EXPECT_EQ(notifications.size(), kEntries);
  EXPECT_TRUE(std::ranges::all_of(notifications, [](const Notification& notification) {
    return notification.native_type == KMLIB_TYPE_IFDEV && notification.header.rtsh_msglen == 28;
  }));
  Reports reports = take_reports();
  // The notifications carry no number of the kernel's stream, which their checks report.
  std::erase_if(reports, [](const std::string& report) { return report.find("seq mismatch") != std::string::npos; });
  EXPECT_EQ(std::ranges::count(reports, "ERROR dropped a message of type 5, 144 bytes, that no request awaits\n"),
            kEntries);
}

// An answer to the daemon's own write is the daemon's, whatever the handle hears between: one that a request of the
// library's kept for the daemon's reads before the handle heard is read by the daemon after it stops, written as a
// record or as a frame as it is, and no handler gets it.
TEST_F(Seams, ADaemonsAnswerStaysItsOwnAcrossAChangeOfKind) {
  const ifdev_msg five = device(5);
  const Bytes frame = device_frame(5);
  const struct {
    const char* what;
    std::function<int()> write;
  } writes[] = {
      {"kmlib_msg_write_idl()", [&] { return kmlib_msg_write_idl(handle, &five, nullptr); }},
      {"kmlib_write() of a frame",
       [&] { return kmlib_write(handle, frame.data(), static_cast<uint32_t>(frame.size())); }},
  };
  const uint32_t device_bits[2] = {0x20, 0};
  const uint32_t none[2] = {};
  for (const auto& [what, write] : writes) {
    SCOPED_TRACE(what);
    ASSERT_EQ(write(), 0);
    EXPECT_EQ(device_get(handle, 77), 77);
    ASSERT_EQ(kmlib_setsockopt(handle, ROUTE_LISTEN_BITS, device_bits, sizeof device_bits), 0);
    EXPECT_EQ(device_get(handle, 78), 78);
    ASSERT_EQ(kmlib_setsockopt(handle, ROUTE_LISTEN_BITS, none, sizeof none), 0);
    void* record = nullptr;
    ASSERT_EQ(kmlib_long_msg_read_idl(handle, &record, nullptr), 0);
    EXPECT_EQ(index_of(record), 5);
    kmlib_msg_idl_release(handle, record, nullptr);
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    EXPECT_THAT(take_reports(), IsEmpty());
  }
}

}  // namespace
}  // namespace test
