#include <kmchan/ifd.h>
#include <kmchan/ifd_info.h>
#include <kmchan/ifl.h>
#include <kmchan/ifl_lookup.h>
#include <kmchan/unnum.h>
#include <syslog.h>

#include "support/call_table.h"
#include "support/own_process.h"
#include "support/system_log.h"

namespace test {
namespace {

class Lookups : public OperationsTest {
 protected:
  // Gives lo0.0 index 10, ge0.12 index 11 and ae1.3 index 12, the last resting on ge0.12. So ae1.3
  // has SNMP index 512, and ge0.12 has logical router 111.
  Lookups() {
    add_unit("lo0", 0, 10);
    add_unit("ge0", 12, 11);
    add_unit("ae1", 3, 12, 11);
  }

  /// Its SNMP index is 500 more than its index, and its logical router 100 more.
  void add_unit(std::string device, uint32_t unit, uint32_t index, uint32_t underlying = 0) {
    const ifmedia media{};
    // The device has to come first, since a unit of an unknown device is refused.
    EXPECT_EQ(kmlib_ifdm_add(handle, device.c_str(), 0, 0, &media, nullptr, nullptr), 0);
    auto m = record_with<ifl_msg>({.version = 'k', .type = 6, .op = KMLIB_OP_ADD});
    m.name = device.data(), m.name_len = device.size(), m.unit = unit, m.idx = {index}, m.uidx = {underlying};
    m.snmp_index = {500 + index}, m.lr = 100 + index;
    EXPECT_EQ(kmlib_msg_write_idl(handle, &m, nullptr), 0);
  }

  /// The `errno` of a call that has failed with `result`.
  static int error_of(int result) { return result == -1 ? errno : 0; }

  // The initial text is a marker: a test that still finds it knows that the call wrote nothing.
  char name[64] = "untouched";
};

TEST_F(Lookups, ANameIsSplitAtItsLastDot) {
  const std::string longest(59, 'n');
  // Text after the last dot is read as a number up to the first character that is no digit, so
  // "7x" gives 7 while "-1" and an empty end give 0. Without a dot the unit is 0xffffffff. The
  // longest name has 59 characters, which with the null fill the 60 bytes passed below.
  const std::tuple<std::string, std::string, uint32_t> rows[] = {
      {"eth2.12", "eth2", 12}, {"lo0", "lo0", 0xffffffff},    {"a.b.7x", "a.b", 7}, {"a.-1", "a", 0},
      {"a.", "a", 0},          {longest, longest, 0xffffffff}};
  for (const auto& [full, device, expected_unit] : rows) {
    uint32_t unit = 99;
    EXPECT_EQ(ifl_get_device_name(full.c_str(), name, 60, &unit), 0) << full;
    EXPECT_EQ(name, device);
    EXPECT_EQ(unit, expected_unit) << full;
  }
  // Sixty characters and a null need 61 bytes; the name is refused rather than cut.
  EXPECT_EQ(ifl_get_device_name((longest + "n").c_str(), name, 60, nullptr), -1);
  // The first number needs 33 bits. The second fits in 32, but is the value 0xffffffff that stands
  // for a name without a unit, so it cannot be a unit as well.
  for (const char* beyond : {"a.4294967296", "a.4294967295"}) {
    EXPECT_EQ(ifl_get_device_name(beyond, name, 60, nullptr), -1) << beyond << " is not a unit";
  }
}

TEST_F(Lookups, TranslateBetweenNamesAndIndexes) {
  EXPECT_EQ(ifl_getindexbyifname("ge0.12"), 11);
  EXPECT_EQ(ifl_getindexbyifname("lo0"), 10);
  EXPECT_EQ(ifl_getindexbysnmpifindex(512), 12);
  EXPECT_EQ(ifl_getlrindexbyifname("ge0.12"), 111);
  // A size of 0 succeeds and leaves the buffer alone, so success does not prove that a name was
  // written.
  EXPECT_EQ(ifl_getnamebyifindex(11, name, 0), 0);
  EXPECT_STREQ(name, "untouched");
  // Six bytes hold five characters and the null, so "ge0.12" comes back as "ge0.1". A cut name is
  // still a success here, unlike in `ifl_get_device_name`, and a caller has to bring enough room.
  EXPECT_EQ(ifl_getnamebyifindex(11, name, 6), 0);
  EXPECT_STREQ(name, "ge0.1");
  EXPECT_EQ(ifl_getnamebysnmpifindex(512, name, sizeof name), 0);
  EXPECT_STREQ(name, "ae1.3");
}

TEST_F(Lookups, FailWithErrno) {
  // Takes away what the fixture's own additions sent, so that `nothing_sent` below speaks for the
  // four bad calls alone.
  kernel.take_requests();
  EXPECT_EQ(error_of(ifl_getindexbyifname(nullptr)), 22);
  EXPECT_EQ(error_of(ifl_getindexbyifname("")), 22);
  EXPECT_EQ(error_of(ifl_getindexbyifname("lo0.4294967295")), 22);
  EXPECT_EQ(error_of(ifl_getnamebyifindex(11, nullptr, 8)), 22);
  EXPECT_TRUE(nothing_sent());
  EXPECT_EQ(error_of(ifl_getlrindexbyifname("ge0.13")), KMLIB_ENOENT);
  kernel.reply(Message(frame<rts_base>({})));
  EXPECT_EQ(error_of(ifl_getlrindexbyifindex(11)), KMLIB_EAGAIN) << "a reply of another type is no answer";
  // The lookup takes no handle from its caller and opens one itself, so a failing socket call
  // surfaces as its `errno`.
  kernel.fail(Call::kSocket, KMLIB_EMFILE);
  EXPECT_EQ(error_of(ifl_getindexbysnmpifindex(511)), KMLIB_EMFILE);
}

TEST_F(Lookups, AStackOfUnitsIsFollowedToItsDeviceButNotRoundALoop) {
  // Index 0 is no error: the call returns 0 and writes no name.
  EXPECT_EQ(ifl_get_underlying_device_byifindex(0, name, sizeof name), 0);
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(ifl_get_underlying_device_byifindex(12, name, sizeof name), 0);
  EXPECT_STREQ(name, "ge0");
  // This unit names itself as the one underneath. Following it would go on for ever, so the lookup
  // has to give up with 22.
  add_unit("ae2", 0, 13, 13);
  EXPECT_EQ(error_of(ifl_get_underlying_device_byifindex(13, name, sizeof name)), 22);
}

TEST_F(Lookups, SubsetsAreSetByAPointChangeAndReturnTheirErrors) {
  rts_msg_info option{225, {.if_subset_iif_params = {3, 1}}};
  rts_msg_info* options[] = {&option};
  // The call is made once here, and besides the bytes compared, its effect on unit 11 is what the
  // reads at the end of the test find.
  expect_sent({{"set", [] { return ifl_set_subset_iif(11, 3, 1); },
                frame<ifl_msg>({.version = 'k', .type = 6, .op = 2, .fixed_length = 200}, [&](auto& m) {
                  m.idx = {11}, m.f13 = 16, m.hdr.rtsh_info = options, m.hdr.rtsh_info_len = 1;
                })}});
  uint8_t bit = 9;
  // Both calls return the error itself instead of -1 with `errno`. Subset 16 is refused even for a
  // unit that exists, and a failed read leaves `bit` at 9.
  EXPECT_EQ(ifl_set_subset_iif(11, 16, 1), 22);
  EXPECT_EQ(ifl_get_subset_iif(11, 16, &bit), 22);
  EXPECT_EQ(ifl_get_subset_iif(99, 3, &bit), KMLIB_ENOENT);
  EXPECT_EQ(bit, 9);
  // The neighbours of subset 3 must read 0, which shows that the change touched one bit and not
  // those beside it.
  for (const uint32_t subset : {2, 3, 4}) {
    EXPECT_EQ(ifl_get_subset_iif(11, subset, &bit), 0);
    EXPECT_EQ(bit, subset == 3);
  }
}

TEST_F(Lookups, ASocketIsBoundByTheOptionOfItsFamily) {
  const int inet = kmhost_socket(2, 0, 0);
  const int inet6 = kmhost_socket(28, 0, 0);
  EXPECT_EQ(ifl_setsendifbyifname(inet, "ge0.12"), 0);
  EXPECT_EQ(ifl_setsendifbysnmpifindex(inet6, 512), 0);
  // The value stored is the unit's index: 0xb is 11 for ge0.12. For the second socket SNMP index
  // 512 was first translated to 12, which is 0xc.
  EXPECT_EQ(kernel.option(inet, 0, 107), hex("[0000000b]"));
  EXPECT_EQ(kernel.option(inet6, 41, 64), hex("[0000000c]"));
  // A socket of a family with neither option and a descriptor that is no socket give the same
  // error.
  EXPECT_EQ(error_of(ifl_setsendifbyifindex(kmhost_socket(1, 0, 0), 11)), 43);
  EXPECT_EQ(error_of(ifl_setsendifbyifindex(-1, 11)), 43);
}

TEST_F(Lookups, TheCachedHandleLastsUntilALookupFails) {
  EXPECT_EQ(ifl_getindexbyifname_cachesocket("lo0"), 10);
  // The failure stays armed through the next lookup, which needs no new socket because it reuses
  // the cached handle. The empty name then fails and drops that handle, so the last lookup has to
  // open another and meets the failure.
  kernel.fail(Call::kSocket, KMLIB_EMFILE);
  EXPECT_EQ(ifl_getindexbyifname_cachesocket("ge0.12"), 11);
  EXPECT_EQ(error_of(ifl_getindexbyifname_cachesocket("")), KMLIB_ENOENT);
  EXPECT_EQ(error_of(ifl_getindexbyifname_cachesocket("lo0")), KMLIB_EMFILE);
}

TEST_F(Lookups, TheStandardCallsShareAHandleAndKeepNothingElse) {
  in_own_process([&] {
    kernel.fail(Call::kSocket, KMLIB_EMFILE);
    EXPECT_EQ(if_nameindex(), nullptr);
    EXPECT_EQ(errno, 6);
    EXPECT_EQ(if_nametoindex("lo0"), 10U);
    // Counted once the shared handle is open, so that its own memory is not taken for a leak at
    // the end.
    const size_t blocks = heap.live_blocks();
    errno = 0;
    EXPECT_EQ(if_nametoindex("ge0.12"), 0U) << "the name is not split";
    EXPECT_EQ(errno, 6);
    EXPECT_EQ(if_indextoname(99, name), nullptr);
    // The full name would be 57 characters and ".123", 61 in all. It is cut to 59 characters,
    // which leaves ".1" of the unit.
    add_unit(std::string(57, 'n'), 123, 13);
    EXPECT_EQ(if_indextoname(13, name), std::string(57, 'n') + ".1");

    struct if_nameindex* all = if_nameindex();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all[1].if_index, 11U);
    EXPECT_STREQ(all[1].if_name, "ge0");
    // Four units exist by now, so entry 4 is the one that ends the list.
    EXPECT_EQ(all[4].if_name, nullptr);
    kmhost_free(all);

    Bytes walk;
    // `walk` is captured by reference, so each assignment changes what the next listing receives.
    // Empty, it gives a list with nothing but its end; a message of another type, or a unit
    // message of 24 bytes, gives null.
    kernel.set_variable({4, 17, 0, 0, 3, 2}, [&] { return walk; });
    ASSERT_NE(all = if_nameindex(), nullptr);
    EXPECT_EQ(all[0].if_index, 0U);
    kmhost_free(all);
    for (const Bytes& other : {frame<rts_base>({}), native_bytes({.type = 6, .length = 24})}) {
      walk = other;
      EXPECT_EQ(if_nameindex(), nullptr);
    }
    EXPECT_EQ(heap.live_blocks(), blocks);
  });
}

TEST_F(Lookups, AStandardCallWhoseReadFailedLeavesNoAnswerForTheNext) {
  in_own_process([&] {
    kernel.fail(Call::kRead, KMLIB_EAGAIN);
    EXPECT_EQ(if_nametoindex("lo0"), 0U);
    // The answer about lo0 was not read. If it were taken as the reply to this request, the name
    // would be that of unit 10.
    EXPECT_STREQ(if_indextoname(11, name), "ge0.12");
    kernel.fail(Call::kRead, KMLIB_EAGAIN);
    EXPECT_EQ(if_indextoname(12, name), nullptr);
    EXPECT_EQ(if_nametoindex("lo0"), 10U);
  });
}

TEST_F(Lookups, AStandardCallRefusesANameThatWouldBeCutShort) {
  in_own_process([&] {
    const std::string longest(59, 'n');
    add_unit(longest, 0, 14);
    EXPECT_EQ(if_nametoindex(longest.c_str()), 14U);
    errno = 0;
    // Cut to 59 characters, this name would match unit 14, so a wrong unit would be found instead
    // of none.
    EXPECT_EQ(if_nametoindex((longest + "n").c_str()), 0U);
    EXPECT_EQ(errno, 6);
  });
}

TEST_F(Lookups, NoReportOfAHandleThatTheLibraryOpensForItselfEndsTheProcess) {
  const std::string advice = ",a reboot or software upgrade may be required\n";
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string line;  ///< the default reporter's, as the system log gets it
  } faults[] = {
      {"a cut answer", [&] { kernel.reply(Message(native_bytes({.type = 6, .length = 120}).put(8, 200U))); },
       "kmlib: FATAL ERROR msg read too short got (120), expected 200\n\n"},
      // A read that fails takes nothing, and is made again, after a look, three times more before the lookup fails;
      // the answer that it could not take stays queued, for the next request of the handle to take off. Only the read
      // behind a look is reported: a failed look says nothing.
      {"reads that go on failing",
       [&] {
         // `skip` lets the first read through, and `left` then fails four: one read and its three
         // repeats. Later reads succeed again. The counts live in the lambda, which is why it is
         // mutable.
         kernel.watch([skip = 1, left = 4](const kmstandin::SystemCall& made) mutable {
           if (made.call != Call::kRead || skip-- > 0) return 0;
           return left > 0 && left-- > 0 ? KMLIB_ENOBUFS : 0;
         });
       },
       "kmlib: FATAL ERROR read failed: (55) No buffer space available\n"},
      {"another interface version",
       [&] { kernel.set_default_option(17, 5, Bytes(kmlib_msg_versions, sizeof kmlib_msg_versions).put(1, 'c')); },
       "kmlib: FATAL ERROR interface version mismatch: kernel=99 library=98" + advice + "\n"},
  };
  kmlib_ifd_info info;
  kmlib_cookie* listener = nullptr;
  /// What each call returns, or for one that sets `errno` that, after each fault in turn.
  const struct {
    const char* what;
    std::function<void()> set_up;
    std::function<int()> call;
    std::array<int, std::size(faults)> results;
    bool only_opens = false;  ///< and asks the kernel nothing
  } calls[] = {
      {"if_indextoname", [] {}, [&] { return if_indextoname(11, name) != nullptr ? 0 : errno; }, {6, 6, 6}},
      {"if_nametoindex", [] {}, [&] { return if_nametoindex("lo0") != 0 ? 0 : errno; }, {6, 6, 6}},
      {"a cached lookup",
       [] {},
       [&] { return ifl_getindexbyifname_cachesocket("lo0") != -1 ? 0 : errno; },
       {KMLIB_EIO, KMLIB_ENOBUFS, KMLIB_ECONNREFUSED}},
      {"a lookup",
       [] {},
       [&] { return ifl_getnamebyifindex(11, name, sizeof name) != -1 ? 0 : errno; },
       {KMLIB_EIO, KMLIB_ENOBUFS, KMLIB_ECONNREFUSED}},
      {"the cache of devices",
       [] { ASSERT_EQ(kmlib_ifd_info_init(), 0); },
       [&] { return kmlib_ifd_info_get("ge0", &info, 1); },
       {0, 0, KMLIB_ECONNREFUSED}},
      {"the tracking of unnumbered addresses",
       [&] {
         listener = open_listener();
         ASSERT_EQ(kmlib_unnum_ifa_register_callback(listener, nullptr), 0);
       },
       [&] { return kmlib_unnum_ifa_register_interest(listener, 1, 2, KMLIB_AF_INET, 1, nullptr); },
       {0, 0, -1},
       true},
  };
  for (const auto& call : calls) {
    for (size_t fault = 0; fault < std::size(faults); ++fault) {
      SCOPED_TRACE(testing::Message() << call.what << ", after " << faults[fault].what);
      in_own_process([&] {
        // Comes before the fault is arranged, so that the preparation succeeds, and before the log
        // is emptied, so that its lines are not counted.
        call.set_up();
        take_system_log();
        faults[fault].arrange();
        EXPECT_EQ(call.call(), call.results[fault]);
        // A call that merely opens a handle reads no answer to a lookup, so the first two faults
        // pass it by. The version, the last fault, is compared on opening.
        const bool met = !call.only_opens || fault == std::size(faults) - 1;
        kernel.watch({});
        const auto line = testing::Pair(LOG_CRIT, faults[fault].line);
        if (!met) {
          EXPECT_THAT(take_system_log(), testing::IsEmpty());
        } else {
          EXPECT_THAT(take_system_log(), testing::ElementsAre(line));
        }
      });
    }
  }
}

}  // namespace
}  // namespace test
