/*
 * Fills COS scheduling records with known numbers, encodes them and checks the text that the
 * formatter prints for them. A record goes through its tlv_encode function into a blob, kCos wraps
 * the blob in a generic-configuration message together with the expected text, and expect_traces
 * takes the resulting rows. Fields mostly hold distinct numbers, so that a swapped or dropped
 * field changes the text. Where the size of the output buffer matters, the tests format or compare
 * by hand instead. The lists of rates and parents at the top are shared, and the expected texts
 * quote their values, so changing one means changing the texts of several tests.
 */
#include <kmchan/records.h>

#include "format/gencfg/blob_test.h"

namespace test {
namespace {

using CosSchedulingTraces = TraceTest;

// The expected texts below continue straight after "lrid=93", so a leading space in them counts.
// The session profile has none and its line reads "lrid=93ifd=6".
const Blobs kCos{8, "COS BLOB"};

// Priorities 0, 4 and 9 print as gh, el and unknown. The last rate needs more than 32 bits and
// prints as 1099511627776. Tests choose a part of the list by pointer and count: rates with 2
// gives "(gh:1000,el:5)", rates + 1 with 2 gives "(el:5,unknown:1099511627776)".
cos_pps_rate_s rates[] = {{0, 0, 1000}, {4, 0, 5}, {9, 0, 1ULL << 40}};
// The second number of a pair is the one that gets listed: the logical interface text shows "list
// : 7 9". The interface set text shows just the count, 2.
cos_parent parents[] = {{1, 7}, {2, 9}};

/// A parent whose index as a logical interface is 31, as a device 33 and as a set 34.
cos_parent_info parent_of_kind(uint32_t kind) { return {kind, {31, 32, 33, 34}}; }

// The claimed count goes into the record apart from the real number of queues, so that a test can
// make the two disagree. The vector is taken by value and lives until the encoder has read the
// queues through the pointer.
Bytes scheduler_map(std::vector<cos_sched_policy_def> queues, uint16_t claimed) {
  return encoded(tlv_encode_cos_scheduler_map_def_0,
                 {70000, 0, claimed, 0, queues.data(), static_cast<uint32_t>(queues.size())});
}

// The number after "num-queues = " is the claimed one, while the queues listed are bounded by both
// counts: claiming 3 with two queues prints 3 and lists two, claiming 0 with one queue lists none.
TEST_F(CosSchedulingTraces, SchedulerMaps) {
  // Positional values in the order of the members, nearly all different, so the text shows which
  // member lands where: 9 and 8 come out as "trf-chnk=[9-8]", and 22, 18 and 17 as the excess
  // type, rate and priority. The rate of 1 << 32 checks that nothing is cut to 32 bits. The lone 1
  // near the end is the shaping type, with which the rates print as plain numbers.
  const cos_sched_policy_def absolute{1ULL << 32, 2,  3,  4,    5,  6,  7,  8,  9, {}, 10, 11, 12,
                                      13,         14, 15, 0x1f, 17, 18, 19, 20, 1, 22, 23, 24};
  // With shaping type 2 the percentages replace the rates: the text has 80 and 25 and never the
  // shaping rate of 9. Members not named here are zero, which accounts for the zeros in the second
  // queue's text.
  const cos_sched_policy_def relative{
      .shaping_rate = 9, .shaping_rate_percent = 80, .transmit_rate_percent = 25, .shaping_type = 2};
  const std::string start = " minor type=<Scheduler map definition>: sched-map-id=70000, num-queues = ";
  // The doubled percent signs are meant literally, since this string is compared as text and is
  // not a format: the output holds two characters after 80 and after 25.
  const TraceRow two = kCos("two of three queues", 0, scheduler_map({absolute, relative}, 3),
                            start +
                                "3\nqueue schedulers:"
                                "\n  id=7 sh-rt=4294967296 sr-bu=4 tx-rt=5 buf-size=6"
                                "\n    bytes=10 trf-chnk=[9-8] bytes-pri=12"
                                "\n    qnum=14 fwd-cl-id=15 sh-type=1 exact=13"
                                "\n    excess [type 22 rt 18 pri 17] adj=24 min=3"
                                "\n    config_bitmap=0x1f"
                                "\n  id=0 sh-rt=80%% sr-bu=0 tx-rt=25%% buf-size=0"
                                "\n    bytes=0 trf-chnk=[0-0] bytes-pri=0"
                                "\n    qnum=0 fwd-cl-id=0 sh-type=2 exact=0"
                                "\n    excess [type 0 rt 0 pri 0] adj=0 min=0"
                                "\n    config_bitmap=0x0");
  // This text adapts to the buffer, so a smaller buffer does not simply hold its start.
  EXPECT_THAT(line_of(two.message), testing::EndsWith(two.body + "\n"));
  // With a claimed count of zero, the line ends at the number and even the "queue schedulers:"
  // heading is absent, although the blob carries a queue. This short text can go through
  // expect_traces.
  expect_traces({kCos("a count of none", 0, scheduler_map({absolute}, 0), start + "0")});
}

// Pins the exact limit at which the formatter stops listing queues. The room left is the buffer
// size less the text already written, and it includes the terminating NUL.
TEST_F(CosSchedulingTraces, AQueueIsStartedOnlyWith160BytesLeft) {
  // The twenty queues are all zero. Their content is irrelevant, as the test needs just enough
  // text to go on well past the start of the third queue.
  const Bytes bytes = kCos("", 0, scheduler_map(std::vector<cos_sched_policy_def>(20), 20), "").message;
  const std::string whole = line_of(bytes);
  // The innermost find gives the first queue, and each + 1 steps past that match so that the next
  // find gives the following one. The result is the offset of the newline before the third queue,
  // which is also the number of characters printed before it.
  const size_t third_queue = whole.find("\n  id=", whole.find("\n  id=", whole.find("\n  id=") + 1) + 1);
  const Message message(bytes);
  // Formats the same message into a buffer of exactly the given size. The string made from the
  // buffer ends at the first NUL, so its length is what was really printed.
  const auto formatted = [&](size_t size) {
    std::vector<char> buffer(size);
    kmlib_format_output(handle, buffer.data(), std::ssize(buffer), 0, &message.as<rts_hdr>());
    return std::string(buffer.data());
  };
  // One byte short of the limit: the third queue is not begun, and the notice of 33 characters
  // takes its place within the 159 bytes left.
  EXPECT_EQ(formatted(third_queue + 159), whole.substr(0, third_queue) + "\n  <truncated...no buffer space>\n");
  // At the limit the queue is begun and then cut by the end of the buffer. 160 bytes hold 159
  // characters and the NUL, and no notice follows.
  EXPECT_EQ(formatted(third_queue + 160), whole.substr(0, third_queue + 159));
}

// The delay buffer of UINT64_MAX prints as -1, so the text treats it as signed, while the shaping
// rate of 1 << 32 prints in full. The pair {4, 5} is tunnel then session, although the text names
// the session first. Addresses print in hexadecimal without leading zeros, so 0x0a000001 becomes
// 0xa000001.
TEST_F(CosSchedulingTraces, SessionProfiles) {
  // The first character list gives eight characters and no NUL, and exactly those eight must be
  // printed. The second holds one character and ends there.
  const cos_l2tp_tc_profile_map profile{
      1ULL << 32, 2,          UINT64_MAX, {4, 5}, 6,  7,  0x0a000001,
      9,          0x0a000002, 11,         12,     13, 14, 15,
      16,         0x1f,       18,         19,     20, 21, {'1', '2', '3', '4', '5', '6', '7', '8'},
      {'z'}};
  expect_traces({
      kCos("a profile", 1, encoded(tlv_encode_cos_l2tp_tc_profile_map_0, profile),
           "ifd=6, ifl=7 session=5 tunnel=4, remote-session=12, remote-tunnel=11, smap=15 shaping-rate=4294967296, "
           "guaranteed-rate=2, delay-buffer=-1, sin:: length=18, family=19, port=13, addr=0xa000001, zero=12345678, "
           "src sin:: length=20, family=21, port=14, addr=0xa000002, zero=z, encap overhead=9, cos flags=0x1f"),
  });
}

// Covers how flags select parts of the text. Bit 0x20 gives "rem", bit 0x40 gives level-2 and its
// absence level-3, bit 0x400 sets the overhead mode to Cell and bit 0x800 does so for the
// remaining overhead. So 0x460 reads "(rem,level-2)" with modes Cell and Frame, and 0x820 reads
// "(rem,level-3)" with Frame and Cell.
TEST_F(CosSchedulingTraces, InterfaceSetProfiles) {
  // The frame and cell overheads differ so that the chosen one can be told: 0x400 is set and picks
  // the cell value -22, while 0x800 is clear and picks the remaining frame value -23. Stream type
  // 1 is INPUT here, whereas the stream number 1 of a logical interface message is CHASSIS.
  const cos_iflset_tc_profile_map full{.shaping_rate = 1,
                                       .guaranteed_rate = 2,
                                       .delay_buffer = 3,
                                       .remaining_shaping_rate = 4,
                                       .remaining_guaranteed_rate = 5,
                                       .remaining_delay_buffer = 6,
                                       .ifd = 7,
                                       .iflset = 8,
                                       .sched_smap_id = 9,
                                       .flags = 0x460,
                                       .shaper_spec_type = 10,
                                       .internal_node = 11,
                                       .exc_bw_type = 12,
                                       .exc_bw_high_type = 4,
                                       .exc_bw_low_type = 5,
                                       .exc_bw_rate = 13,
                                       .exc_bw_high_rate = 14,
                                       .exc_bw_low_rate = 15,
                                       .stream_type = 1,
                                       .adjust_srs_i0 = 16,
                                       .adjust_srs_i1 = 17,
                                       .adjust_srs_o0 = 18,
                                       .adjust_srs_o1 = 19,
                                       .adjust_srs_min = 20,
                                       .ppsrs = rates,
                                       .ppsrs_count = 2,
                                       .oh_bytes_frame = 21,
                                       .oh_bytes_cell = -22,
                                       .oh_rem_bytes_frame = -23,
                                       .oh_rem_bytes_cell = 24,
                                       .scale_factor = 25,
                                       .parent_list = parents,
                                       .parent_list_count = 2,
                                       .parent = parent_of_kind(2)};
  // Makes a row whose record is zero except for flags, overheads and parent. A non-zero oh_bytes
  // wins over the per-mode values: -1 is printed although the frame value is 2. No oh_rem_bytes is
  // set, so the remaining overhead follows the mode and is 3 for Frame or 4 for Cell.
  const auto bare = [](const char* what, uint32_t parent_kind, uint32_t flags, const std::string& parent,
                       const std::string& flag_text, const std::string& overhead) {
    return kCos(what, 3,
                encoded(tlv_encode_cos_iflset_tc_profile_map_0, {.flags = flags,
                                                                 .oh_bytes = -1,
                                                                 .oh_bytes_frame = 2,
                                                                 .oh_rem_bytes_frame = 3,
                                                                 .oh_rem_bytes_cell = 4,
                                                                 .parent = parent_of_kind(parent_kind)}),
                " minor type=<Ifset tcp binding>: ifd=0, parent-type=" + parent +
                    " iflset=0, type=FINAL, sched-smap-id=0, shaper-spec-type=0, shaping-rate=0, guaranteed_rate=0, "
                    "delay_buffer=0, adjust-srs=(i:0,0) (o:0,0) (min:0), internal_node=0, exc_bw_type=0, "
                    "exc_bw_rate=0, exc_bw_high_type=not-set, exc_bw_high_rate=0, exc_bw_low_type=not-set, "
                    "exc_bw_low_rate=0, remaining=(0,0,0), flags=" +
                    flag_text + ", ppsrs=,OH bytes=-1, OH mode=Frame, " + overhead +
                    ", parent list count=0, scale factor=0");
  };
  // A parent that is a set prints index 0 in this message, although parent_of_kind gives it 34.
  // The logical interface message does print 34 for the same kind.
  expect_traces({
      kCos("under a device", 3, encoded(tlv_encode_cos_iflset_tc_profile_map_0, full),
           " minor type=<Ifset tcp binding>: ifd=7, parent-type=physical interface, parent-index=33 iflset=8, "
           "type=INPUT, sched-smap-id=9, shaper-spec-type=10, shaping-rate=1, guaranteed_rate=2, delay_buffer=3, "
           "adjust-srs=(i:16,17) (o:18,19) (min:20), internal_node=11, exc_bw_type=12, exc_bw_rate=13, "
           "exc_bw_high_type=proportional, exc_bw_high_rate=14, exc_bw_low_type=unknown, exc_bw_low_rate=15, "
           "remaining=(4,5,6), flags=0x460 (rem,level-2), ppsrs=(gh:1000,el:5),OH bytes=-22, OH mode=Cell, "
           "OH rem_bytes=-23, OH rem_mode=Frame, parent list count=2, scale factor=25"),
      bare("under a logical interface", 3, 0x820, "logical interface, parent-index=31", "0x820 (rem,level-3)",
           "OH rem_bytes=4, OH rem_mode=Cell"),
      bare("under a set", 1, 0, "interface-set, parent-index=0", "0x0 (level-3)", "OH rem_bytes=3, OH rem_mode=Frame"),
  });
}

// An ifl of 0xffffffff prints as -1 and selects the text of a device, with the remaining rates,
// priority rates and overheads. Other values select the text with the parent and the flags.
TEST_F(CosSchedulingTraces, Policies) {
  // The last two queues mark a boundary. With shaping type 2 a rate of 100 is shown as 0, while 99
  // is shown as it is. The first queue has type 1, where 100 stays 100. Its excess members are
  // type 6, priority 7 and rate 5, in that order.
  sched_policy queues[] = {
      {.policy = {.shaping_rate = 100, .transmit_rate = 2, .priority = 1, .shaping_type = 1},
       .excess = {6, 7, 5},
       .avg_const = 8,
       .shaping_burst = 4},
      {.policy = {.shaping_rate = 100, .shaping_type = 2}},
      {.policy = {.shaping_rate = 99, .shaping_type = 2}},
  };
  // The claimed number of queues varies while three are always encoded. Claiming 4 lists three
  // rows, claiming 1 lists one, and claiming 0 leaves the heading alone. A delay buffer of 0 falls
  // back to the delay buffer rate, so that row shows 3 instead of 2.
  const auto policy = [&](uint32_t ifl, uint32_t parent_kind, uint64_t delay_buffer, uint8_t claimed) {
    // The non-zero oh_rem_bytes of -15 is printed rather than the cell value 16, though flag 0x800
    // still makes the mode Cell. The main overhead has no such value and takes 13 from the frame
    // member.
    return encoded(tlv_encode_cos_sched_policy_msg_inline_0, {.node_params = {.params = {.guaranteed_rate = 1,
                                                                                         .delay_buffer = delay_buffer,
                                                                                         .delay_buffer_rate = 3,
                                                                                         .exc_bw_rate = 4,
                                                                                         .remaining_shaping_rate = 5,
                                                                                         .remaining_guaranteed_rate = 6,
                                                                                         .remaining_delay_buffer = 7,
                                                                                         .sched_smap_id = 8,
                                                                                         .ifd = 9,
                                                                                         .ifl = ifl,
                                                                                         .cos_flags = 0x1f,
                                                                                         .stream = 2,
                                                                                         .exc_bw_type = 11,
                                                                                         .num_queues = claimed}},
                                                              .shaper = {{12}},
                                                              .parent = parent_of_kind(parent_kind),
                                                              .queue_policies = queues,
                                                              .queue_policies_count = 3,
                                                              .ppsrs = rates,
                                                              .ppsrs_count = 1,
                                                              .ppsrs_rem = rates + 1,
                                                              .ppsrs_rem_count = 2,
                                                              .oh_bytes_frame = 13,
                                                              .oh_bytes_cell = 14,
                                                              .oh_rem_bytes = -15,
                                                              .oh_rem_bytes_cell = 16,
                                                              .flags = 0x800,
                                                              .remaining_id = 17,
                                                              .scale_flags = 0x2e,
                                                              .scale = 19});
  };
  const std::string heading =
      "\npri  tx-rate  shaping-  shaping-  excess-  excess exc- avg  \n"
      "                rate    burst By    rate    type  pri  const\n"
      "--- --------- --------- -------- --------- ------ ---- -----\n";
  // Columns follow the heading: priority 1, transmit rate 2, shaping rate 100, burst 4, excess
  // rate 5, excess type 6, excess priority 7 and averaging constant 8. The spaces are part of the
  // comparison.
  const std::string first_queue = "  1         2       100        4         5      6    7     8\n";
  expect_traces({
      kCos("of a device, counting more queues than it has", 8, policy(0xffffffff, 4, 2, 4),
           " minor type=<policy inline>: ifd 9, ifl -1, num queues 4 stream FABRIC sched-smap-id 8 shaping-rate 12 "
           "guaranteed-rate 1 delay-buf 2 remaining=(id:17 - 5,6,7)  excess-rate 11 4 ppsrs=(gh:1000) "
           "ppsrs-rem=(el:5,unknown:1099511627776) OH bytes=13, OH mode=Frame OH rem_bytes=-15 OH rem_mode=Cell "
           "scale=19 scale-flags=0x2e" +
               heading + first_queue +
               "  0         0         0        0         0      0    0     0\n"
               "  0         0        99        0         0      0    0     0\n"),
      kCos("of a logical interface, counting fewer", 8, policy(10, 2, 0, 1),
           " minor type=<policy inline>: ifd 9, ifl 10, num queues 1, stream FABRIC parent-type physical interface "
           "parent-index 33 sched-smap-id 8 shaping-rate 12 guaranteed-rate 1 delay-buf 3 excess-type 11 "
           "excess-rate 4 cos flags 0x1f" +
               heading + first_queue),
      kCos("under an unknown parent", 8, policy(10, 8, 2, 0),
           " minor type=<policy inline>: ifd 9, ifl 10, num queues 0, stream FABRIC parent-type unknown "
           "parent-index 34 sched-smap-id 8 shaping-rate 12 guaranteed-rate 1 delay-buf 2 excess-type 11 "
           "excess-rate 4 cos flags 0x1f" +
               heading),
  });
}

// The remaining part has its own flags for its overhead mode. In the first row the message has
// 0x400 and the part 0x800, and both modes are Cell. In the second the message has 0x800 but there
// is no part, so zeros and Frame are printed.
TEST_F(CosSchedulingTraces, LogicalInterfaceProfiles) {
  tcp_remaining remaining{.id = 41,
                          .smap_id = 42,
                          .shaper = {{43}},
                          .guaranteed_rate = 44,
                          .delay_buffer_rate = 45,
                          .oh_bytes = -46,
                          .flags = 0x800};
  // The delay buffer of 6 is set, so the rate of 7 stays out of the text. The second row leaves
  // the buffer at 0 and shows 7 in its place.
  const cos_ifl_tcp_msg full{.smap_id = 1,
                             .tcp_id = 2,
                             .ifl = 4,
                             .stream = 3,
                             .guaranteed_rate = 5,
                             .delay_buffer = 6,
                             .delay_buffer_rate = 7,
                             .exc_bw_rate = 8,
                             .exc_bw_high_rate = 9,
                             .exc_bw_low_rate = 10,
                             .exc_bw_type = 11,
                             .exc_bw_high_type = 1,
                             .exc_bw_low_type = 2,
                             .flags = 0x40a,
                             .shaper = {{12}},
                             .parent = parent_of_kind(1),
                             .session_id = 13,
                             .session_id2 = 14,
                             .adjust_srs_i0 = 15,
                             .adjust_srs_i1 = 16,
                             .adjust_srs_o0 = 17,
                             .adjust_srs_o1 = 18,
                             .adjust_srs_min = 19,
                             .parent_list = parents,
                             .parent_list_count = 2,
                             .oh_bytes_frame = 20,
                             .oh_bytes_cell = 21,
                             .level = 22,
                             .remaining = &remaining,
                             .remaining_count = 1,
                             .ppsrs = rates,
                             .ppsrs_count = 1};
  // Parent kind 1 takes the last index, 34, and kind 9 prints 0 whatever indexes the record holds.
  // An empty parent list reads "NA".
  expect_traces({
      kCos("in a set", 16, encoded(tlv_encode_cos_ifl_tcp_msg_0, full),
           "minor type=<ifl tcp>: ifl 4, session id 13 : 14 tcp id = 2 smap id = 1 stream INPUT parent-type "
           "interface-set parent-index 34 shaping-rate 12 adjust-srs (i:15,16) (o:17,18) (min:19) guaranteed-rate 5 "
           "delay-buf 6 exc-rate 11 8 exc-rate-high absolute 9 exc-rate-low percent 10 flags 40a parent list - count 2 "
           "list : 7 9  OH bytes 21 OH mode Cell level 22 ppsrs (gh:1000)remaining=(id:41 sh= 43 g= 44 dbr= 45 "
           "smap= 42OH= -46 mode= Cell)"),
      kCos("without its lists", 16,
           encoded(tlv_encode_cos_ifl_tcp_msg_0,
                   {.stream = 4, .delay_buffer_rate = 7, .flags = 0x800, .parent = parent_of_kind(9)}),
           "minor type=<ifl tcp>: ifl 0, session id 0 : 0 tcp id = 0 smap id = 0 stream UNKNOWN parent-type "
           "global-bind parent-index 0 shaping-rate 0 adjust-srs (i:0,0) (o:0,0) (min:0) guaranteed-rate 0 "
           "delay-buf 7 exc-rate 0 0 exc-rate-high not-set 0 exc-rate-low not-set 0 flags 800 parent list - count 0 "
           "list : NA  OH bytes 0 OH mode Frame level 0 ppsrs remaining=(id:0 sh= 0 g= 0 dbr= 0 smap= 0OH= 0 "
           "mode= Frame)"),
  });
}

// Walks the name tables through one message kind. The tables include a number just past the last
// known one and the largest value of the type, to check that lookups outside the range give the
// fallback name. Unassigned parent kinds within the range, such as 5, 6 and 8, are unknown too.
TEST_F(CosSchedulingTraces, NamesOfStreamsParentsRateTypesAndPriorities) {
  const std::pair<uint16_t, const char*> streams[] = {
      {0, "FINAL"}, {1, "CHASSIS"}, {2, "FABRIC"}, {3, "INPUT"}, {4, "UNKNOWN"}, {UINT16_MAX, "UNKNOWN"},
  };
  const std::pair<uint32_t, const char*> parents[] = {
      {0, "L2TP"},     {1, "interface-set"},    {2, "physical interface"}, {3, "logical interface"}, {4, "chassis"},
      {5, "unknown"},  {6, "unknown"},          {7, "multi-destination"},  {8, "unknown"},           {9, "global-bind"},
      {10, "unknown"}, {UINT32_MAX, "unknown"},
  };
  const std::pair<uint8_t, const char*> rate_types[] = {
      {0, "not-set"},      {1, "absolute"}, {2, "percent"},         {3, "temporal"},
      {4, "proportional"}, {5, "unknown"},  {UINT8_MAX, "unknown"},
  };
  const std::pair<uint8_t, const char*> priorities[] = {
      {0, "gh"},
      {1, "gm"},
      {2, "gl"},
      {3, "eh"},
      {4, "el"},
      {5, "gs-h"},
      {6, "gm-l"},
      {7, "em-h"},
      {8, "em-l"},
      {9, "unknown"},
      {UINT8_MAX, "unknown"},
  };
  // The one thing a row varies. The defaults let a row name a single member and leave the rest at
  // zero, which prints as FINAL, L2TP and not-set.
  struct Names {
    uint16_t stream = 0;
    uint32_t parent = 0;
    uint8_t rate_type = 0;
    std::vector<cos_pps_rate_s> rates = {};
  };
  // Every index of the parent is 0, and so is every number of the line.
  const auto profile = [](Names names) {
    // The same rate type goes into the high and the low member, so one row checks both places. The
    // names are passed by value, which keeps the vector of rates alive while the encoder reads it.
    return encoded(tlv_encode_cos_ifl_tcp_msg_0, {.stream = names.stream,
                                                  .exc_bw_high_type = names.rate_type,
                                                  .exc_bw_low_type = names.rate_type,
                                                  .parent = {names.parent, {}},
                                                  .ppsrs = names.rates.data(),
                                                  .ppsrs_count = static_cast<uint32_t>(names.rates.size())});
  };
  // The counterpart of profile: the four strings stand where the varied members are printed. The
  // rates sit directly before "remaining=", with no space between.
  const auto text = [](const std::string& stream, const std::string& parent, const std::string& rate_type,
                       const std::string& rates) {
    return "minor type=<ifl tcp>: ifl 0, session id 0 : 0 tcp id = 0 smap id = 0 stream " + stream + " parent-type " +
           parent +
           " parent-index 0 shaping-rate 0 adjust-srs (i:0,0) (o:0,0) (min:0) guaranteed-rate 0 delay-buf 0 "
           "exc-rate 0 0 exc-rate-high " +
           rate_type + " 0 exc-rate-low " + rate_type +
           " 0 flags 0 parent list - count 0 list : NA  OH bytes 0 OH mode Frame level 0 ppsrs " + rates +
           "remaining=(id:0 sh= 0 g= 0 dbr= 0 smap= 0OH= 0 mode= Frame)";
  };
  std::vector<TraceRow> rows;
  for (const auto& [stream, name] : streams)
    rows.push_back(kCos(name, 16, profile({.stream = stream}), text(name, "L2TP", "not-set", "")));
  for (const auto& [parent, name] : parents)
    rows.push_back(kCos(name, 16, profile({.parent = parent}), text("FINAL", name, "not-set", "")));
  for (const auto& [type, name] : rate_types)
    rows.push_back(kCos(name, 16, profile({.rate_type = type}), text("FINAL", "L2TP", name, "")));
  // The rate of 3 is arbitrary but not zero, so a row for priority 0 expects "(gh:3)".
  for (const auto& [priority, name] : priorities) {
    rows.push_back(kCos(name, 16, profile({.rates = {{.priority = priority, .rate = 3}}}),
                        text("FINAL", "L2TP", "not-set", "(" + std::string(name) + ":3)")));
  }
  expect_traces(rows);
}

// Calls the list function directly, as its handling of sizes cannot be seen through a whole
// message.
TEST(CosRateList, StaysInsideItsClearedText) {
  // The buffer has one byte more than the function is told of, and that last '?' must survive.
  // NULs become dots, so an expected string shows the text, the cleared rest and the untouched
  // byte: 14 characters in a size of 16 give two dots and then '?'.
  const auto listed = [](uint32_t size, const cos_pps_rate_s* list, uint32_t count) {
    std::string text(size + 1, '?');
    EXPECT_EQ(kmlib_format_cos_prio_rates(text.data(), size, list, count), text.data());
    std::ranges::replace(text, '\0', '.');
    return text;
  };
  EXPECT_EQ(listed(16, rates, 2), "(gh:1000,el:5)..?");
  // Six bytes hold five characters of the text and the NUL.
  EXPECT_EQ(listed(6, rates, 2), "(gh:1.?");
  EXPECT_EQ(listed(4, rates, 0), "()..?");
  // A null list leaves the text empty but still clears the buffer, even with a count of 2. An
  // empty list that is not null prints its brackets.
  EXPECT_EQ(listed(4, nullptr, 2), "....?");
  // With a size of 0 there is no room even for a NUL, so nothing may be written.
  EXPECT_EQ(listed(0, rates, 2), "?");
}

}  // namespace
}  // namespace test
