#include <kmchan/idl/option.h>
#include <kmchan/iff.h>
#include <kmchan/unnum.h>

#include "support/call_table.h"

namespace test {
namespace {

using testing::ElementsAre;

constexpr uint32_t kDonor = 57;

class Unnumbered : public OperationsTest {
 protected:
  Unnumbered() {
    current = this;
    start_tracking();
  }

  void start_tracking() {
    listener = open_listener();
    EXPECT_EQ(kmlib_ifam_async_register(listener, KMLIB_SELECT_STANDARD, nullptr, handler), 0);
    EXPECT_EQ(kmlib_unnum_ifa_register_callback(listener, callback), 0);
  }

  /// The value of an interest is its key.
  int interest(uint32_t key, bool add = true, uint8_t af = KMLIB_AF_INET) const {
    return kmlib_unnum_ifa_register_interest(listener, key, kDonor, af, add, reinterpret_cast<void*>(uintptr_t{key}));
  }

  /// Returns who was called: "handler", or the value of an interest.
  std::vector<std::string> announce(uint8_t op, uint32_t index = kDonor, uint8_t af = KMLIB_AF_INET) {
    uint8_t host[] = {10, 1, 2, 3};
    kernel.notify(listener->fd, Message(frame<ifa_msg>({.version = 'e', .type = 8, .op = op}, [&](auto& m) {
                    m.idx = {index}, m.af = af, m.flags = 0x20, m.dest = {24, host, 4}, m.local = {32, host, 4};
                  })));
    kmlib_async_event_process(listener);
    return std::exchange(calls, {});
  }

  void note(const std::string& who) {
    calls.push_back(who);
    if (auto action = actions.extract(who)) action.mapped()();
  }

  static void handler(kmlib_cookie* from, void*, void* message, uint32_t) {
    kmlib_msg_idl_release(from, message, nullptr);
    current->note("handler");
  }

  static int callback(void* value, uint32_t op, uint32_t af, const void* address, uint32_t length, uint32_t flags) {
    current->note(std::to_string(reinterpret_cast<uintptr_t>(value)));
    current->last_change = {op, af, Bytes(address, 16), length, flags};
    return 0;
  }

  static inline Unnumbered* current;
  kmlib_cookie* listener;
  std::vector<std::string> calls;
  std::map<std::string, std::function<void()>> actions;  ///< each is done once, inside the call that it is filed under
  std::tuple<uint32_t, uint32_t, Bytes, uint32_t, uint32_t> last_change;
};

TEST_F(Unnumbered, InterestsAreChecked) {
  EXPECT_EQ(kmlib_unnum_ifa_register_callback(handle, callback), 22);
  EXPECT_EQ(kmlib_unnum_ifa_register_interest(open_listener(), 1, kDonor, 2, 1, nullptr), 22);
  EXPECT_EQ(interest(1, true, 24), 22);
  kernel.fail(Call::kSocket, KMLIB_EMFILE);
  EXPECT_EQ(interest(1), -1);
  EXPECT_EQ(interest(0, false), 2);
  EXPECT_EQ(interest(0), 0);
  EXPECT_EQ(interest(0), 17);
  EXPECT_EQ(interest(0, false, KMLIB_AF_INET6), 2);
  EXPECT_EQ(interest(0, false), 0);
  EXPECT_THAT(announce(KMLIB_OP_ADD), ElementsAre("handler"));
}

TEST_F(Unnumbered, AnInterestThatLacksMemoryLeavesNoTrace) {
  ASSERT_EQ(interest(1, true, KMLIB_AF_INET6), 0);
  ifa_msg address{.idx = {kDonor}, .af = KMLIB_AF_INET};
  for (size_t allocations = 0;; ++allocations) {
    heap.fail_allocation(allocations);
    const int result = interest(1);
    if (!heap.end_failure()) break;
    EXPECT_EQ(result, 12);
    EXPECT_EQ(kmlib_unnum_ifa_save_msg(listener, &address), -1);
    start_tracking();
    ASSERT_EQ(interest(1, true, KMLIB_AF_INET6), 0);
  }
  EXPECT_THAT(announce(KMLIB_OP_ADD), ElementsAre("handler", "1"));
}

TEST_F(Unnumbered, ADeleteIsReportedBeforeTheHandlerAndAnAddAfterIt) {
  for (const uint32_t key : {7, 0}) ASSERT_EQ(interest(key), 0);
  EXPECT_THAT(announce(KMLIB_OP_ADD), ElementsAre("handler", "0", "7"));
  EXPECT_THAT(announce(KMLIB_OP_DELETE), ElementsAre("0", "7", "handler"));
  EXPECT_EQ(last_change, std::tuple(3U, 2U, hex("0a 01 02 03") + zeros(12), 24U, 0x20U));
  EXPECT_THAT(announce(KMLIB_OP_ADD, kDonor + 1), ElementsAre("handler"));
  EXPECT_THAT(announce(KMLIB_OP_ADD, kDonor, KMLIB_AF_INET6), ElementsAre("handler"));
  EXPECT_THAT(announce(KMLIB_OP_ADD, kDonor, 24), ElementsAre("handler"));
  ASSERT_EQ(kmlib_unnum_ifa_register_callback(listener, nullptr), 0);
  EXPECT_THAT(announce(KMLIB_OP_ADD), ElementsAre("handler"));
  EXPECT_THAT(reports, testing::IsEmpty());
}

TEST_F(Unnumbered, ACallbackMayChangeTheInterests) {
  for (const uint32_t key : {1, 2, 3}) ASSERT_EQ(interest(key), 0);
  actions["1"] = [&] {
    for (const uint32_t key : {4, 5}) interest(key);
    for (const uint32_t key : {1, 2}) interest(key, false);
  };
  EXPECT_THAT(announce(KMLIB_OP_ADD), ElementsAre("handler", "1", "3", "4", "5"));
}

TEST_F(Unnumbered, AChangeThatArrivesWhileAnotherIsPendingIsNotReported) {
  ASSERT_EQ(interest(1), 0);
  actions["handler"] = [&] { EXPECT_THAT(announce(KMLIB_OP_DELETE), ElementsAre("handler", "handler")); };
  EXPECT_THAT(announce(KMLIB_OP_ADD), ElementsAre("1"));
  EXPECT_EQ(std::get<0>(last_change), 1U);
  EXPECT_THAT(reports, ElementsAre("WARNING Async event arrived while processing pending for a previous event\n"));
}

TEST_F(Unnumbered, TheHandlerOrACallbackMayCloseTheHandle) {
  const std::tuple<uint8_t, std::string, std::vector<std::string>> rows[] = {
      {KMLIB_OP_ADD, "handler", {"handler"}}, {KMLIB_OP_ADD, "1", {"handler", "1"}}, {KMLIB_OP_DELETE, "1", {"1"}}};
  for (const auto& [op, closer, expected] : rows) {
    for (const uint32_t key : {1, 2}) ASSERT_EQ(interest(key), 0);
    actions[closer] = [&] { kmlib_close(disown(listener)); };
    EXPECT_EQ(announce(op), expected);
    start_tracking();
  }
}

TEST_F(Unnumbered, TheDonorIsThatOfTheLastOptionOfAnUnnumberedFamily) {
  rts_msg_info first{183, {.iff_tlv_unnum_info = {{56}}}};
  rts_msg_info last{183, {.iff_tlv_unnum_info = {{57}}}};
  rts_msg_info other{94, {.value_5e = 58}};
  rts_msg_info* options[] = {&first, &last, &other};
  const auto donor_of = [&](uint64_t flags, uint32_t option_count) {
    kernel.reply(Message(frame<iff_msg>({.version = 'f', .type = 7, .op = 4}, [&](auto& m) {
      m.flags = flags, m.hdr.rtsh_info = options, m.hdr.rtsh_info_len = option_count;
    })));
    uint32_t donor = 99;
    const int error = kmlib_unnum_get_donor_ifl_idx(handle, 9, 2, &donor);
    return std::pair(error, donor);
  };
  EXPECT_EQ(donor_of(0x20000000, 3), std::pair(0, 57U));
  EXPECT_EQ(donor_of(0x20000000, 0), std::pair(0, 99U));
  EXPECT_EQ(donor_of(0, 3), std::pair(22, 99U));
  EXPECT_EQ(kmlib_unnum_get_donor_ifl_idx(handle, 9, 2, nullptr), 22);
}

}  // namespace
}  // namespace test
