// What each public call that takes a handle does without one, header by header, and that none of them takes memory or
// sends anything for it. Every other argument is one that the call accepts, so that the handle alone is at fault,
// unless a row says otherwise.
#include <kmchan/kmlib.h>

#include <cstdio>
#include <cstring>

#include "support/call_table.h"

namespace test {
namespace {

/// The result of a call, as a row compares it: an error number as it is, and a pointer as 0 if it is null.
int outcome(int result) { return result; }
int outcome(uint32_t result) { return static_cast<int>(result); }
int outcome(const void* result) {
  constexpr int kSomething = 1;
  return result == nullptr ? 0 : kSomething;
}

/// A row's call and the text that names it. A call without a result gives 0.
#define CALL(...) #__VA_ARGS__, [&] { return outcome(__VA_ARGS__); }
#define VOID_CALL(...) #__VA_ARGS__, [&] { return (__VA_ARGS__), 0; }

int any_blob_hook(void*, uint32_t*, const void*, uint32_t) { return 0; }
int any_unnumbered_callback(void*, uint32_t, uint32_t, const void*, uint32_t, uint32_t) { return 0; }
int any_pointchange(kmlib_cookie*, ifdev_msg*) { return 0; }

/// What a call without a handle does with the pointers that it would hand out. Most refuse before they write anything;
/// others clear them, as they do on any failure, and those that need no handle fill them.
enum class Outs { kLeftAlone, kCleared, kFilled };

struct NullRow {
  const char* what;
  std::function<int()> call;
  int error;
  Outs outs = Outs::kLeftAlone;
};

class NullHandle : public OperationsTest {
 protected:
  /// Each call returns its result, sends nothing, asks the heap for nothing, and clears its out-pointers or leaves
  /// them as the row says.
  void expect_results(const std::vector<NullRow>& rows) {
    for (const NullRow& row : rows) {
      SCOPED_TRACE(row.what);
      heap.take_sizes();
      outs_.clear();
      EXPECT_EQ(row.call(), row.error);
      EXPECT_THAT(heap.take_sizes(), testing::IsEmpty());
      EXPECT_TRUE(nothing_sent());
      for (void** out : outs_) {
        if (row.outs == Outs::kFilled) {
          EXPECT_NE(*out, nullptr);
          EXPECT_NE(*out, untouched<void>());
        } else {
          EXPECT_EQ(*out, row.outs == Outs::kCleared ? nullptr : untouched<void>());
        }
      }
    }
  }

  /// An out-pointer for the call of the row that runs. It starts at an address, so that a call that fails to clear it
  /// shows.
  template <class T>
  T** out(T*& pointer) {
    pointer = static_cast<T*>(untouched<void>());
    outs_.push_back(reinterpret_cast<void**>(&pointer));
    return &pointer;
  }

  /// The out-pointer for a reply, as out() sets it. Nothing is allocated without a handle, so nothing is freed.
  template <class T>
  T** kept() {
    return out(*reinterpret_cast<T**>(&replies_.emplace_back()));
  }

  const kmlib_async_handler handler = collect;
  const uint8_t prefix[4] = {10, 0, 0, 1};
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes options = option_list({{RMI_VALUE_5E, hex("[00000007]")}});
  uint8_t block[KMLIB_MSG_SIZE] = {};
  uint32_t word = 0;
  uint32_t* mask = nullptr;
  void* record = nullptr;
  kmlib_msg_list_t* list = nullptr;
  kmlib_sockaddr address{};
  kmlib_native_hdr native{.rtsh_type = KMLIB_TYPE_ROUTE, .rtsh_msglen = sizeof(kmlib_native_hdr)};

 private:
  std::vector<void**> outs_;
  std::deque<void*> replies_;
};

TEST_F(NullHandle, TheHandleAndItsSetUp) {
  kmlib_msg_list_t empty_list{};
  kmlib_bulkw_info bulk_info{};
  kmlib_iov entry{};
  expect_results({
      {CALL(kmlib_set_defaults(nullptr, 1)), 0},
      {VOID_CALL(kmlib_close(nullptr)), 0},
      {VOID_CALL(kmlib_cookie_destroy(nullptr)), 0},
      {CALL(kmlib_getsockfd(nullptr)), 22},
      {CALL(kmlib_get_rtsock_version_info(nullptr)), 0},
      {CALL(kmlib_seq_get_next(nullptr, &word)), 22},
      {VOID_CALL(kmlib_set_used_by_stats(nullptr, 1)), 0},
      {VOID_CALL(kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "to the default reporter")), 0},
      {VOID_CALL(kmlib_lib_error(nullptr, nullptr, KMLIB_LEVEL_ERROR, "to the system log")), 0},
      {CALL(kmlib_lib_error_register(nullptr, this, note_report)), 22},
      {CALL(kmlib_seq_error_register(nullptr, this, nullptr)), 22},
      {CALL(kmlib_size_alloc(nullptr, 8)), 0},
      {CALL(kmlib_msg_malloc(nullptr)), 0},
      {VOID_CALL(kmlib_msg_free(nullptr, block)), 0},

      {CALL(kmlib_setsockopt(nullptr, ROUTE_SENDER_ID, key, 1)), 22},
      {CALL(kmlib_set_buffers(nullptr, KMLIB_SOCKET_BUFFER_SIZE, KMLIB_SOCKET_BUFFER_SIZE)), 22},
      {CALL(kmlib_set_sender_id(nullptr, 1)), 22},
      {CALL(kmlib_set_lr_id(nullptr, 1)), 22},
      {CALL(kmlib_setup_master_mode(nullptr, 1)), 22},
      {CALL(kmlib_setup_slave_mode(nullptr, 1)), 22},
      {CALL(kmlib_setup_local_slave_mode(nullptr, 1)), 22},
      {CALL(kmlib_set_async_mode(nullptr, 0)), 22},
      {CALL(kmlib_set_io_min_elapse(nullptr, 1, 0)), -1},

      {CALL(kmlib_set_sync_mode(nullptr, 1)), -1},
      {CALL(kmlib_set_bulk_buffer(nullptr, KMLIB_MSG_SIZE)), 22},
      {CALL(kmlib_get_bulkw_info(nullptr, &bulk_info)), 22},
      {CALL(kmlib_msg_writev_idl(nullptr, 1, &entry, nullptr)), 22},

      {CALL(kmlib_msg_list_alloc(nullptr)), 0},
      {VOID_CALL(kmlib_msg_list_free(nullptr, &empty_list)), 0},
      {CALL(kmlib_msg_list_add(nullptr, &empty_list, &native)), 22},
      {CALL(kmlib_msg_list_fillin(nullptr, &empty_list, sizeof native, &native)), 22},
  });
}

// The standard reads and the encoders take their memory through the handle, before they look at it.
TEST_F(NullHandle, SendingAndReceiving) {
  rt_msg message{};
  message.rt_hdr.rtsh_type = KMLIB_TYPE_ROUTE;
  uint8_t frame[] = {0x11, 0x50, 0, 0, 0, 0, 0, 0, KMLIB_TYPE_ROUTE, 0, 0, 0};
  const kmlib_native_hdr numbered{.rtsh_type = KMLIB_TYPE_ROUTE, .rtsh_msglen = sizeof numbered, .rtsh_seq = 7};
  uint32_t length = sizeof block;
  uint32_t room = sizeof block;
  expect_results({
      {CALL(kmlib_write(nullptr, &native, sizeof native)), 22},
      {CALL(kmlib_msg_write_idl(nullptr, &message, nullptr)), 12},
      {CALL(kmlib_msg_read(nullptr, block, &length)), 22},
      {CALL(kmlib_long_msg_read(nullptr, out(record), &length)), 22, Outs::kCleared},
      {CALL(kmlib_msg_read_idl(nullptr, out(record), out(mask))), 12},
      {CALL(kmlib_long_msg_read_idl(nullptr, out(record), out(mask))), 22},
      {CALL(kmlib_msg_read_idl_pa(nullptr, out(record), out(mask), block, sizeof block)), 12},
      {CALL(kmlib_long_msg_read_idl_pa(nullptr, out(record), out(mask), block, sizeof block)), 22},
      // Without a handle no number is expected: every message passes.
      {CALL(kmlib_check_read_seq(nullptr, &numbered)), 0},
      {CALL(kmlib_check_read_seq(nullptr, frame)), 0},
      {CALL(kmlib_msg_idl_encode(nullptr, &message, nullptr, out(record), &length)), 12, Outs::kCleared},
      {CALL(kmlib_msg_idl_decode(nullptr, frame, sizeof frame, out(record), out(mask))), 12},
      // Into the caller's memory, the handle is needed only for reports.
      {CALL(kmlib_msg_idl_encode_pa(nullptr, &message, block, &room)), 0},
      {CALL(kmlib_msg_idl_decode_pa(nullptr, frame, sizeof frame, out(record), out(mask), block, sizeof block)), 0,
       Outs::kFilled},
      {VOID_CALL(kmlib_msg_idl_release(nullptr, block, nullptr)), 0},
  });
}

TEST_F(NullHandle, Notifications) {
  evContext context{};
  int fd = 0;
  kmlib_async_subtype_reg subtypes{};
  uint8_t subtype_block[KMLIB_SUBTYPE_BLOCK_SIZE] = {};
  uint8_t filters[KMLIB_FILTER_BLOCK_SIZE] = {};
  void* reply = nullptr;
  expect_results({
      {CALL(kmlib_create_async_context(nullptr)), 22},
      {CALL(kmlib_set_async_context(nullptr, context)), 22},
      {CALL(kmlib_set_async_info_nocontext(nullptr, &fd)), 22},
      {CALL(kmlib_alloc_async_info(nullptr)), 22},
      {CALL(kmlib_get_async_context(nullptr, &context)), 22},
      {CALL(kmlib_destroy_async_context(nullptr)), 22},
      {VOID_CALL(kmlib_async_set_num_read_msg(nullptr, 1)), 0},
      {CALL(kmlib_get_async_seq_num(nullptr, &word)), 22},
      {CALL(kmlib_async_event_loop(nullptr)), 22},
      {CALL(kmlib_async_event_loop_sighdl(nullptr)), 22},
      {CALL(kmlib_setup_async_registration(nullptr, KMLIB_TYPE_ROUTE, 0, 1, this, handler)), 22},
      {CALL(kmlib_setup_async_registration_idl(nullptr, KMLIB_TYPE_ROUTE, 0, 1, this, handler)), 22},
      {CALL(kmlib_async_subtype_handler_register(nullptr, KMLIB_TYPE_ROUTE, 0, 1, 22, 0, 0, 1, this, handler)), 22},
      // The message is the handle's to free, so without one nothing is freed.
      {VOID_CALL(kmlib_async_subtype_handler(nullptr, &subtypes, &native, KMLIB_TYPE_ROUTE)), 0},
      {CALL(kmlib_input_async_register(nullptr)), 22},
      {CALL(kmlib_set_async_msg_subtype(nullptr, subtype_block)), 22},
      {CALL(kmlib_get_async_msg_subtype(nullptr, subtype_block)), 22},
      {CALL(kmlib_async_register_filters(nullptr, filters)), 22},
      {CALL(kmlib_async_opaque_register(nullptr, this, handler, subtype_block)), 22},
      {CALL(kmlib_async_opaque_handle(nullptr, 1, "x", 1, out(reply), 0, 0)), 22},
  });
}

// With the default reporter, a fatal report ends the process.
TEST_F(NullHandle, ReadingNotificationsOrBulkBuffersIsFatal) {
  uint32_t length = 0;
  rt_msg message{};
  message.rt_hdr.rtsh_type = KMLIB_TYPE_ROUTE;
  EXPECT_EXIT(kmlib_async_event_process(nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(kmlib_async_event_callback(evContext{}, nullptr, 0, 1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(kmlib_bulkmsg_idl_encode(nullptr, &length, &message, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(kmlib_bulkmsg_idl_decode(nullptr, &length, out(record), out(mask)), testing::ExitedWithCode(1), "");
}

TEST_F(NullHandle, Interfaces) {
  const ifmedia media{};
  const iffilter filter{};
  const rts_msg_info option{};
  const ifa_msg address_message{.af = KMLIB_AF_INET};
  iflset_blob set{};
  expect_results({
      {CALL(kmlib_ifdm_get_by_name(nullptr, "d", 4, kept<ifdev_msg>(), out(mask))), 22},
      {CALL(kmlib_ifdm_get_by_index(nullptr, 1, 4, kept<ifdev_msg>(), nullptr)), 22},
      {CALL(kmlib_ifdm_get_by_snmp_index(nullptr, 1, 4, kept<ifdev_msg>(), out(mask))), 22},
      {CALL(kmlib_ifdm_get_common(nullptr, 1, 0, nullptr, 4, kept<ifdev_msg>(), out(mask))), 22},
      // A walk keeps its list through the handle.
      {CALL(kmlib_ifdm_get_all(nullptr, out(list))), 12, Outs::kCleared},
      {CALL(kmlib_ifxm_get_all(nullptr, out(list), KMLIB_WALK_LOGICAL_INTERFACES)), 12, Outs::kCleared},
      {CALL(kmlib_ifdm_add(nullptr, "d", 1, 0, &media, nullptr, nullptr)), 22},
      {CALL(kmlib_ifdm_add_with_tlvs(nullptr, "d", 1, 0, 0, 0, &media, nullptr, nullptr, nullptr, 0)), 22},
      {CALL(kmlib_ifdm_change_flags(nullptr, 1, 0, 0)), 22},
      {CALL(kmlib_ifdm_change_addr(nullptr, 1, 0, &address, nullptr)), 22},
      {CALL(kmlib_ifdm_change_tlvs(nullptr, 1, 0, options.data(), options.length())), 22},
      {CALL(kmlib_ifdm_pointchange(nullptr, 1, 0, any_pointchange, options.data(), options.length())), 22},
      {CALL(kmlib_ifdm_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_ifdest_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_ifdalm_async_register(nullptr, this, handler)), 22},

      {CALL(kmlib_ifdsm_get_by_name(nullptr, "d", 0, 4, kept<void>())), 22},
      {CALL(kmlib_ifdsm_get_by_index(nullptr, 1, 0, 4, kept<void>())), 22},
      {CALL(kmlib_ifdsm_voq_get_by_index(nullptr, 1, 0, 4, kept<void>())), 22},
      {CALL(kmlib_ifdsm_get_common(nullptr, 1, 0, 4, nullptr, kept<void>())), 22},
      {CALL(kmlib_ifdsm_clear_by_index(nullptr, 1, 0)), 22},
      {CALL(async_kmlib_ifdsm_get_by_index_kernel(nullptr, 0, 1, "d", 0, 4, 0)), 22},
      {CALL(kmlib_ifdsm_async_kernel_register(nullptr, this, handler)), 22},
      {CALL(kmlib_ifdalm_get_by_if_name(nullptr, "d", 4, kept<void>())), 22},
      {CALL(kmlib_ifdalm_get_by_if_index(nullptr, 1, 4, kept<void>())), 22},
      {CALL(kmlib_ifdalm_get_common(nullptr, 1, nullptr, 4, kept<void>())), 22},

      {CALL(kmlib_iflm_get_by_name(nullptr, "d", 0, 4, kept<ifl_msg>(), out(mask))), 22},
      {CALL(kmlib_iflm_get_by_index(nullptr, 1, 4, kept<ifl_msg>(), out(mask))), 22},
      {CALL(kmlib_iflm_get_by_snmp_index(nullptr, 1, 4, kept<ifl_msg>(), out(mask))), 22},
      {CALL(kmlib_iflm_get_by_device(nullptr, 1, 0, 4, kept<ifl_msg>(), out(mask))), 22},
      {CALL(kmlib_iflm_get_common(nullptr, 1, 0, 0, 0, nullptr, 4, kept<ifl_msg>(), out(mask))), 22},
      {CALL(kmlib_iflm_get_all(nullptr, out(list))), 12, Outs::kCleared},
      {CALL(kmlib_iflm_update(nullptr, 1, 0, 0, 0, nullptr, nullptr, 2)), 22},
      {CALL(kmlib_iflm_update_flags(nullptr, 1, 0, 0, 0, nullptr, 0, 2)), 22},
      {CALL(kmlib_iflm_update_privflags(nullptr, 1, 0, 0, 0, nullptr, 0, 0, 2)), 22},
      {CALL(kmlib_iflm_update_common(nullptr, 1, 0, 0, 0, nullptr, 0, nullptr, 0, 2)), 22},
      {CALL(kmlib_iflm_pointchange_tlv(nullptr, 1, 0, 0, 0, nullptr, &option)), 22},
      {CALL(kmlib_iflm_async_register(nullptr, this, handler)), 22},

      // Through the hooks, which start at the library's own calls.
      {CALL(kmlib_iflsm_get_by_index(nullptr, 1, 0, 4, kept<void>())), 22},
      {CALL(kmlib_iflsm_get_by_index_and_subtype(nullptr, 1, 0, 0, 4, kept<void>())), 22},
      {CALL(kmlib_iflsm_get_by_name(nullptr, "d", 0, 0, 4, kept<void>())), 22},
      {CALL(kmlib_iflsm_get_by_name_and_subtype(nullptr, "d", 0, 0, 0, 4, kept<void>())), 22},
      {CALL(kmlib_iflsm_clear_by_index(nullptr, 1, 0)), 22},
      {CALL(__kmlib_iflsm_get_common(nullptr, 1, nullptr, 0, 0, 4, kept<void>())), 22},
      {CALL(async_kmlib_iflsm_get_by_index_kernel(nullptr, 1, "d", 0, 4, 0)), 22},
      {CALL(kmlib_iflsm_async_kernel_register(nullptr, this, handler)), 22},
      {CALL(kmlib_ifsm_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_ifsclim_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_ifstate_eochain_register(nullptr, this, handler)), 22},

      {CALL(kmlib_iffm_get_by_index(nullptr, 1, KMLIB_AF_INET, 4, kept<iff_msg>(), out(mask))), 22},
      {CALL(kmlib_iffm_get_by_dev_name(nullptr, KMLIB_AF_INET, "d", 0, 4, kept<iff_msg>(), out(mask))), 22},
      {CALL(kmlib_iffm_get_common(nullptr, 1, KMLIB_AF_INET, nullptr, 0, 0, 4, kept<iff_msg>(), out(mask))), 22},
      {CALL(kmlib_iffm_update(nullptr, 9, KMLIB_AF_INET, 0, 0, 0, &filter, 1)), 22},
      {CALL(kmlib_iffsm_get_by_index(nullptr, 1, KMLIB_AF_INET, 0, 4, kept<void>())), 22},
      {CALL(kmlib_ifam_get_by_index(nullptr, 1, KMLIB_AF_INET, 4, kept<ifa_msg>(), out(mask))), 22},
      {CALL(kmlib_ifam_get_by_dest(nullptr, 1, KMLIB_AF_INET, prefix, 32, 4, kept<ifa_msg>(), out(mask))), 22},
      {CALL(kmlib_ifam_get_by_local(nullptr, 1, KMLIB_AF_INET, prefix, 32, 4, kept<ifa_msg>(), out(mask))), 22},
      {CALL(kmlib_ifam_get_by_local_dest(nullptr, 1, KMLIB_AF_INET, prefix, 32, prefix, 32, 4, kept<ifa_msg>(),
                                         out(mask))),
       22},
      {CALL(kmlib_ifam_get_common(nullptr, 1, KMLIB_AF_INET, prefix, 32, prefix, 32, 4, kept<ifa_msg>(), out(mask))),
       22},
      {CALL(kmlib_ifam_update(nullptr, 9, KMLIB_AF_INET, prefix, 32, nullptr, 0, 1)), 22},
      {CALL(kmlib_ifa_pointchange(nullptr, 9, KMLIB_AF_INET, prefix, 32, options.data(), options.length())), 22},
      {CALL(kmlib_iffm_async_register(nullptr, 1, this, handler)), 22},
      {CALL(kmlib_ifam_async_register(nullptr, 1, this, handler)), 22},

      {CALL(kmlib_iflsetm_get_by_index(nullptr, 1, 4, &set)), 22},
      {CALL(kmlib_iflsetm_get_common(nullptr, 1, 4, &set)), 22},
      {CALL(kmlib_iflsetm_get_by_name(nullptr, "s", 4, &set)), 22},
      {CALL(kmlib_ifsm_get(nullptr, 1, 4, kept<kmlib_ifstate_msg>())), 22},

      {CALL(kmlib_unnum_ifa_register_callback(nullptr, any_unnumbered_callback)), 22},
      {CALL(kmlib_unnum_ifa_register_interest(nullptr, 1, 2, KMLIB_AF_INET, 1, this)), 22},
      {CALL(kmlib_unnum_get_donor_ifl_idx(nullptr, 1, KMLIB_AF_INET, &word)), 22},
      {CALL(kmlib_unnum_ifa_save_msg(nullptr, &address_message)), -1},
      {VOID_CALL(kmlib_unnum_ifa_report(nullptr)), 0},
      {VOID_CALL(kmlib_unnum_ifa_cleanup(nullptr)), 0},

      {CALL(kmlib_ifvcm_get_by_index(nullptr, 1, 0, 0, 0, 4, 0, kept<ifvc_msg>(), out(mask))), 22},
      {CALL(kmlib_ifvcm_clear_by_index(nullptr, 1, 0, 0, 0, 0)), 22},
      {CALL(kmlib_ifvpm_get_by_index(nullptr, 1, 0, 4, 0, kept<ifvp_msg>(), out(mask))), 22},
      {CALL(kmlib_ifvpm_clear_by_index(nullptr, 1, 0, 0)), 22},
      {CALL(kmlib_ifvcm_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_ifvpm_async_register(nullptr, this, handler)), 22},
  });
}

TEST_F(NullHandle, RoutesAndNextHops) {
  rt_msg route{};
  const rnh_msg next_hop{};
  const msg_tagp tag{};
  const rnh_service_params params{};
  const rnh_service_ext ext{};
  const uint32_t ifls[1] = {1};
  const uint32_t modes[1] = {0};
  kmlib_rtstats stats{};
  const timeval timeout{};
  expect_results({
      {CALL(kmlib_rtm_add(nullptr, 0, KMLIB_AF_INET, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, prefix, 32, nullptr, nullptr)),
       22},
      {CALL(kmlib_rtm_delete(nullptr, &route)), 22},
      {CALL(kmlib_rtm_delete_prefix(nullptr, 0, KMLIB_AF_INET, 0, 0, prefix, 32, 0)), 22},
      {CALL(kmlib_rtm_get(nullptr, 0, KMLIB_AF_INET, prefix, 32, 0, 0, 0, 0, 4, kept<rt_msg>(), out(mask))), 22},
      {CALL(kmlib_rtm_get_by_type(nullptr, KMLIB_AF_INET, 0, 4, kept<rt_msg>(), out(mask))), 22},
      {CALL(kmlib_rtm_get_by_prefix(nullptr, KMLIB_AF_INET, prefix, 32, 4, kept<rt_msg>(), out(mask))), 22},
      {CALL(kmlib_rtm_get_with_msg(nullptr, &route, 4, kept<rt_msg>(), out(mask))), 22},
      {CALL(kmlib_rtm_get_with_msg_pa(nullptr, &route, 4, kept<rt_msg>(), out(mask), block, sizeof block)), 22},
      {CALL(kmlib_rtmatch_by_prefix(nullptr, 0, KMLIB_AF_INET, 0, prefix, 32, kept<rt_msg>(), out(mask))), 22},
      {CALL(kmlib_rtmatch_fwding_nh_ifindex(nullptr, 0, KMLIB_AF_INET, 0, prefix, 32, kept<rt_msg>(), out(mask))), 22},
      {CALL(kmlib_rtm_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_rtm_async_unregister(nullptr)), 22},

      {CALL(kmlib_rtbm_add_lr(nullptr, "t", 1, KMLIB_AF_INET, "r", 0, 0, 0)), 22},
      {CALL(kmlib_rtbm_add_prflag(nullptr, "t", 1, KMLIB_AF_INET, 0, 0)), 22},
      {CALL(kmlib_rtbm_add(nullptr, "t", 1, KMLIB_AF_INET, 0)), 22},
      {CALL(kmlib_rtbm_update(nullptr, 1, KMLIB_AF_INET, 0, "t", 0, 0, 2)), 22},
      {CALL(kmlib_rtbm_update_svcs_chan(nullptr, 1, KMLIB_AF_INET, 0, "t", 0, 0, 0, 0)), 22},
      {CALL(kmlib_rtbm_get_by_index(nullptr, KMLIB_AF_INET, 1, 4, kept<rtb_msg>(), out(mask))), 22},
      {CALL(kmlib_rtbm_get_by_name(nullptr, KMLIB_AF_INET, "t", kept<rtb_msg>(), out(mask))), 22},
      {CALL(kmlib_rtbm_async_register(nullptr, this, handler)), 22},

      {CALL(kmlib_ntblm_add(nullptr, "c", 1)), 22},
      {CALL(kmlib_ntblm_add_by_index(nullptr, "c", 1, 1)), 22},
      {CALL(kmlib_ntblm_delete_by_index(nullptr, 1, 0)), 22},
      {CALL(kmlib_ntblm_delete_by_name(nullptr, "c", 1)), 22},
      {CALL(kmlib_ntblm_get_by_index(nullptr, 1, 1, 4, kept<ntbl_msg>(), out(mask))), 22},
      {CALL(kmlib_ntblm_get_by_name(nullptr, "c", 1, 4, kept<ntbl_msg>(), out(mask))), 22},
      {CALL(kmlib_rtclass_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_rtcsm_clear_by_index(nullptr, 1, 0, 0, 0)), 22},
      {CALL(kmlib_rtcsm_get_block_by_ifl_snmp_index(nullptr, 1, 0, 0, 0, kept<void>())), 22},
      {CALL(kmlib_rtcsm_get_by_name(nullptr, "c", 1, 0, 0, 0, kept<void>())), 22},
      {CALL(kmlib_rtcsm_get_by_index(nullptr, 1, 1, 0, 0, 0, kept<void>())), 22},
      {CALL(kmlib_rtstats_get(nullptr, 0, 0, 0, 0, 32, prefix, &stats, &timeout)), 22},

      {CALL(kmlib_ksync_change(nullptr, 1, 2, 0, kept<ksync_msg>(), out(mask))), 22},
      {CALL(kmlib_ksync_get(nullptr, kept<ksync_msg>(), out(mask))), 22},
      {CALL(kmlib_ksyncm_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_mgrm_get(nullptr, 0, KMLIB_AF_INET, prefix, 32, 4, kept<mgr_msg>(), out(mask))), 22},
      {CALL(kmlib_mgrm_async_register(nullptr, this, handler)), 22},

      {CALL(kmlib_rnhm_get_by_index(nullptr, 1, KMLIB_AF_INET, 4, kept<rnh_msg>(), out(mask))), 22, Outs::kCleared},
      {CALL(kmlib_rnh_enable_comp_nh_retrieval(nullptr, 1)), 22},
      {CALL(kmlib_rnh_comp_get_by_index(nullptr, 1, 4, kept<rnhc_msg>(), out(mask))), 22, Outs::kCleared},
      {CALL(kmlib_rnhm_iflnh_add(nullptr, 1, KMLIB_AF_INET, 0, 1, modes, &word, 0)), 22},
      {CALL(kmlib_rnhm_iflnh_get_by_index(nullptr, 4, 1, KMLIB_AF_INET, kept<rnh_msg>(), out(mask))), 22,
       Outs::kCleared},
      {CALL(kmlib_rnhm_iflnh_delete_by_index(nullptr, 1, KMLIB_AF_INET)), 22},
      {CALL(kmlib_rnhm_service_add(nullptr, ifls, 1, KMLIB_AF_INET, 0, "s", 1, 0, 0, &params, kept<rnh_msg>(),
                                   out(mask), 0, 0, 0, &ext, 0)),
       22, Outs::kCleared},
      {CALL(kmlib_rnhm_service_get_by_index(nullptr, 1, KMLIB_AF_INET, 4, kept<rnh_msg>(), out(mask))), 22,
       Outs::kCleared},
      {CALL(kmlib_rnhm_service_delete_by_index(nullptr, 1, 2)), 22},
      {CALL(kmlib_rnhm_service_get_by_owner(nullptr, 1, KMLIB_AF_INET, 0, 0, kept<rnh_msg>(), out(mask))), 22,
       Outs::kCleared},
      {CALL(kmlib_rnhm_l2tp_service_add(nullptr, ifls, KMLIB_AF_INET, 0, "s", 1, 0, 0, 0, kept<rnh_msg>(), out(mask))),
       22, Outs::kCleared},
      {CALL(kmlib_rnhm_l2tp_service_get_by_index(nullptr, 1, KMLIB_AF_INET, 4, kept<rnh_msg>(), out(mask))), 22,
       Outs::kCleared},
      {CALL(kmlib_rnhm_l2tp_service_delete_by_index(nullptr, 1, KMLIB_AF_INET)), 22},
      {CALL(kmlib_rnhm_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_nh_comp_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_rnhm_async_unregister(nullptr)), 22},
      {CALL(kmlib_nhidx_get(nullptr, kept<void>(), 0, 1)), 22},
      {CALL(kmlib_nhidx_getnext(nullptr, kept<void>(), 1)), 22},
      {CALL(kmlib_nhidx_delete_all(nullptr)), 22},
      {CALL(kmlib_rnhsm_get(nullptr, 0, 4, 2, KMLIB_AF_INET, 1, 0, 0, nullptr, &tag, nullptr, 0, 0, kept<rnhs_msg>(),
                            out(mask))),
       22},
      {CALL(kmlib_rnhsm_get_by_nexthop(nullptr, 0, 4, &next_hop, kept<rnhs_msg>(), out(mask))), 22},
      {CALL(
           kmlib_rnhsm_get_by_index(nullptr, 1, 0, 2, KMLIB_AF_INET, &tag, nullptr, 0, 4, kept<rnhs_msg>(), out(mask))),
       22},
  });
}

TEST_F(NullHandle, ConfigurationAndServices) {
  const uint8_t blob[] = {1, 2, 3, 4};
  kmlib_gencfg_req req{.major_type = 1,
                       .blob_len = sizeof blob,
                       .key_len = sizeof key,
                       .blob = blob,
                       .key = key,
                       .flags = KMLIB_GENCFG_FLAG_KEY};
  // Each call empties the blob that it cannot decompress.
  uint8_t packed[4] = {1, 2, 3, 4};
  gencfg_msg compressed[2] = {{.flags = KMLIB_GENCFG_FLAG_COMPRESSED, .blob = packed, .blob_len = sizeof packed},
                              {.flags = KMLIB_GENCFG_FLAG_COMPRESSED, .blob = packed, .blob_len = sizeof packed}};
  gencfg_msg* message[2] = {&compressed[0], &compressed[1]};
  const uint16_t seq16 = 0;
  const uint8_t selector = 1;
  const uint32_t session = 1;
  const kmlib_sa_info association{};
  const kmlib_pkcs_info pki{.name = "p"};
  const rts_pktinject_tx_params params{};
  const int32_t pair[2] = {0, 0};
  testing::internal::CaptureStdout();
  expect_results({
      {CALL(kmlib_gencfg_add(nullptr, &req)), 22},
      {CALL(kmlib_gencfg_change(nullptr, &req)), 22},
      {CALL(kmlib_gencfg_delete(nullptr, &req)), 22},
      {CALL(kmlib_gencfg_get(nullptr, &req, 4, kept<gencfg_msg>(), out(mask))), 22},
      {CALL(kmlib_gencfg_add_and_get(nullptr, &req, kept<gencfg_msg>(), out(mask))), 22},
      {CALL(kmlib_gencfg_change_and_get(nullptr, &req, kept<gencfg_msg>(), out(mask))), 22},
      {CALL(kmlib_gencfg_bulk_delete(nullptr, &req, kept<gencfg_msg>(), out(mask))), 22},
      {CALL(kmlib_gencfg_delete_prefix_key(nullptr, &req, kept<gencfg_msg>(), out(mask))), 22},
      {CALL(kmlib_gencfg_op(nullptr, &req, 1, nullptr, nullptr)), 22},
      // The handle stands in for the channel that the caller does not give, and the request is taken through it before
      // it is numbered, with the caller's counter or the handle's.
      {CALL(kmlib_gencfg_op_export(nullptr, &req, 1, nullptr, nullptr, &word, nullptr, nullptr, nullptr, nullptr,
                                   nullptr)),
       12},
      {CALL(kmlib_gencfg_op_export(nullptr, &req, 4, kept<gencfg_msg>(), out(mask), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr)),
       12},
      {CALL(kmlib_gencfg_async_register(nullptr, this, handler)), 22},
      {VOID_CALL(kmlib_init_blob_compression(nullptr, any_blob_hook, any_blob_hook)), 0},
      // Without a handle there are no hooks to decompress with.
      {CALL(kmlib_gencfg_blob_decompress(nullptr, &message[0], out(mask))), 45},
      {CALL(kmlib_gencfg_async(nullptr, &message[1])), 45},

      {CALL(kmlib_gencfg_stats_set(nullptr, &req, 0, 1, 0, blob, sizeof blob)), 22},
      {CALL(kmlib_gencfg_stats_delete(nullptr, &req, 0, 0)), 22},
      {CALL(kmlib_gencfg_stats_clear(nullptr, &req, 0, 0)), 22},
      {CALL(kmlib_gencfg_stats_get(nullptr, &req, 0, 4, 0, kept<kmlib_gencfg_stats_msg>(), &seq16, &selector)), 22},
      {CALL(kmlib_gencfg_stats_op(nullptr, &req, 0, 4, 0, kept<kmlib_gencfg_stats_msg>(), &seq16, blob, sizeof blob,
                                  &selector)),
       22},

      {CALL(kmlib_l2tp_global_add(nullptr, 1, 1, 0)), 22},
      {CALL(kmlib_l2tp_global_change(nullptr, 1, 1, 0)), 22},
      {CALL(kmlib_l2tp_global_delete(nullptr, 1, 1, 0)), 22},
      {CALL(kmlib_l2tp_global_get(nullptr, 1, 1, 0, 4, kept<kmlib_l2tp_cfg_msg>())), 22},
      {CALL(kmlib_l2tp_tunnel_group_add(nullptr, 1, 1, 1, 0)), 22},
      {CALL(kmlib_l2tp_tunnel_group_change(nullptr, 1, 1, 1, 0)), 22},
      {CALL(kmlib_l2tp_tunnel_group_delete(nullptr, 1, 1, 1, 0)), 22},
      {CALL(kmlib_l2tp_tunnel_group_get(nullptr, 1, 1, 1, 0, 4, kept<kmlib_l2tp_cfg_msg>())), 22},
      {CALL(kmlib_l2tp_tunnel_cfg_add(nullptr, 1, 1, 1, KMLIB_AF_INET, &address, &address, key, sizeof key, 1, 0)), 22},
      {CALL(kmlib_l2tp_tunnel_cfg_change(nullptr, 1, 1, 1, KMLIB_AF_INET, &address, 1, 0)), 22},
      {CALL(kmlib_l2tp_tunnel_cfg_delete(nullptr, 1, 1, 1, KMLIB_AF_INET, &address, 1, 0)), 22},
      {CALL(kmlib_l2tp_tunnel_cfg_get(nullptr, 1, 1, 1, KMLIB_AF_INET, &address, &address, 1, 0, 4,
                                      kept<kmlib_l2tp_cfg_msg>())),
       22},
      {CALL(kmlib_l2tp_session_cfg_add(nullptr, 1, 1, 1, 1, KMLIB_AF_INET, &address, 1, 0, &session)), 22},
      {CALL(kmlib_l2tp_session_cfg_change(nullptr, 1, 1, 1, 1, KMLIB_AF_INET, &address, 1, 0)), 22},
      {CALL(kmlib_l2tp_session_cfg_delete(nullptr, 1, 1, 1, 1, KMLIB_AF_INET, &address, 1, 0, &session)), 22},
      {CALL(kmlib_l2tp_session_cfg_get(nullptr, 1, 1, 1, 1, KMLIB_AF_INET, &address, 1, 0, 4,
                                       kept<kmlib_l2tp_cfg_msg>())),
       22},
      {CALL(kmlib_l2tp_lac_session_cfg_add(nullptr, 1, 1, 1, 1, &session, &address, &address, 0, 0, 1)), 22},
      {CALL(kmlib_l2tp_lac_session_cfg_delete(nullptr, 1, 1, 1, 1, &session, &address, &address)), 22},
      {CALL(kmlib_l2tp_lns_session_cfg_add(nullptr, 1, 1, 1, 1, &session, &address, &address, 0, 0, 0, 1)), 22},
      {CALL(kmlib_l2tp_lns_session_cfg_delete(nullptr, 1, 1, 1, 1, &session, &address, &address)), 22},
      {CALL(kmlib_l2tp_async_register(nullptr, this, handler)), 22},

      {CALL(kmlib_asp_cfg_add(nullptr, 0, 1, 1, 1, 1, 0)), 22},
      {CALL(kmlib_asp_cfg_change(nullptr, 1, 1, 1, 1, 0)), 22},
      {CALL(kmlib_asp_cfg_delete(nullptr, 1, 1, 1, 0)), 22},
      {CALL(kmlib_asp_cfg_get(nullptr, 1, 1, 1, 0, 4, kept<kmlib_asp_cfg_msg>())), 22},
      {CALL(kmlib_asp_cfg_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_asp_ipsec_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_cp_params_get(nullptr, 4, kept<kmlib_cp_params_msg>())), 22, Outs::kCleared},
      {CALL(kmlib_iif_cp_map_get(nullptr, 4, "m", kept<kmlib_iif_cp_map_msg>())), 22, Outs::kCleared},
      {CALL(kmlib_iif_fspec_map_get(nullptr, 4, "m", "n", kept<kmlib_iif_fspec_map_msg>())), 22, Outs::kCleared},
      {CALL(kmlib_cp_stats_get_by_name(nullptr, 4, "s", kept<kmlib_cp_stats_msg>())), 22, Outs::kCleared},
      {CALL(kmlib_cp_stats_get_by_index(nullptr, 4, 1, kept<kmlib_cp_stats_msg>())), 22, Outs::kCleared},
      {CALL(kmlib_cp_fspec_get(nullptr, 4, kept<kmlib_cp_fspec_msg>())), 22, Outs::kCleared},
      {CALL(kmlib_cp_file_stats_get_by_name(nullptr, 4, "f")), 22},
      {CALL(kmlib_cp_config_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_cp_pic_async_register(nullptr, this, handler)), 22},

      {CALL(kmlib_sadbm_modify(nullptr, 1, "s", &association)), 22},
      {CALL(kmlib_sadbm_get(nullptr, 4, "s", 0, 0, 0, kept<kmlib_sa_msg>())), 22, Outs::kCleared},
      {CALL(kmlib_sadbm_get_by_name(nullptr, 4, "s", 0, 0, kept<kmlib_sa_msg>())), 22, Outs::kCleared},
      {CALL(kmlib_sadbstats_get(nullptr, 4, key, sizeof key, 0, kept<kmlib_sadb_stats_msg>())), 22, Outs::kCleared},
      {CALL(kmlib_pkcsm_modify(nullptr, 1, &pki)), 22},
      {CALL(kmlib_sadbm_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_pkcs_reply_async_register(nullptr, this, handler)), 22},

      {CALL(kmlib_marker_add(nullptr, 1, 0, 0, 0, kept<rts_marker_msg>(), out(mask))), 22},
      {CALL(kmlib_marker_get(nullptr, kept<rts_marker_msg>(), out(mask))), 22},
      {CALL(kmlib_pktinject_add(nullptr, 1, &params)), 22},
      {CALL(kmlib_xsrm_op(nullptr, 1, 0, 0, 0, pair, nullptr, nullptr, nullptr)), 22},
      {CALL(kmlib_marker_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_pktinject_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_notify_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_xsr_async_register(nullptr, this, handler, 0)), 22},
      {CALL(kmlib_kuack_async_register(nullptr, 0, this, handler)), 22},
      {CALL(kmlib_aggr_config_async_register(nullptr, this, handler)), 22},
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "kmlib_pkcsm_modify(42): Invalid input parameters \n");
}

TEST_F(NullHandle, ClassOfServiceAndFirewall) {
  _dfw_filter_head dfh{};
  const uint8_t image[344] = {};
  const uint32_t time[2] = {};
  // A part of a counter answer, with 8 bytes of counters after its fields.
  constexpr uint16_t kCounterBytes = 8;
  constexpr uint16_t kFields = sizeof(kmlib_dfwstats_msg);
  const char version = static_cast<char>(kmlib_msg_versions[KMLIB_TYPE_DFWSTATS + 1]);
  Bytes part = native_bytes({version, KMLIB_TYPE_DFWSTATS, KMLIB_OP_GET, 0, kFields + kCounterBytes, 0, 0, kFields});
  part.put(offsetof(kmlib_dfwstats_msg, data_len), kCounterBytes);
  void* parts[] = {part.data()};
  const kmlib_msg_list_t counters{.type = KMLIB_TYPE_DFWSTATS, .count = 1, .msgs = parts};
  // And one without counters.
  Bytes empty_part = native_bytes({version, KMLIB_TYPE_DFWSTATS, KMLIB_OP_GET, 0, kFields, 0, 0, kFields});
  void* empty_parts[] = {empty_part.data()};
  const kmlib_msg_list_t no_counters{.type = KMLIB_TYPE_DFWSTATS, .count = 1, .msgs = empty_parts};
  // The handler's message, which the call takes over.
  void* first_part = std::memcpy(kmlib_size_alloc(handle, part.length()), part.data(), part.length());
  // And one that says that more follow, where no socket could hold them.
  void* first_of_more = std::memcpy(kmlib_size_alloc(handle, part.length()), part.data(), part.length());
  static_cast<kmlib_dfwstats_msg*>(first_of_more)->more = KMLIB_DFW_MORE;
  expect_results({
      {CALL(kmlib_cim_get(nullptr, 4, kept<kmlib_cos_info_msg>())), 22},
      {CALL(kmlib_cfm_get(nullptr, 4, kept<kmlib_cos_fabric_msg>())), 22},
      {CALL(kmlib_ccm_get_ifl(nullptr, 1, 0, 4, kept<kmlib_cos_class_msg>())), 22},
      {CALL(kmlib_ccm_get_object(nullptr, 1, 4, kept<kmlib_cos_class_msg>())), 22},
      {CALL(kmlib_cpm_fab_chass_get(nullptr, 0, 0, 0, 0, 4, kept<kmlib_cos_policy_msg>())), 22},
      {CALL(kmlib_crwm_get_ifl(nullptr, 1, 0, 0, 4, kept<kmlib_cos_rewrite_msg>())), 22},
      {CALL(kmlib_crwm_get_object(nullptr, 1, 4, kept<kmlib_cos_rewrite_msg>())), 22},
      {CALL(kmlib_cpom_get(nullptr, 1, 4, kept<kmlib_cos_rate_msg>())), 22},
      {CALL(kmlib_csm_get(nullptr, 1, 4, kept<kmlib_cos_rate_msg>())), 22},
      {CALL(kmlib_cglb_get(nullptr, 4, kept<kmlib_cos_fc_queue_msg>())), 22},
      {CALL(kmlib_cfragm_get_ifl(nullptr, 1, 4, kept<kmlib_cos_fragmap_msg>())), 22},
      {CALL(kmlib_cfragm_get_object(nullptr, 1, 4, kept<kmlib_cos_fragmap_msg>())), 22},
      {CALL(kmlib_cfragmap_get(nullptr, 1, 0, 4, kept<kmlib_cos_fragmap_msg>(), 0)), 22},
      {CALL(kmlib_cvoqstats_get(nullptr, 0, 0, kept<rt_cos_voqstats_msg>())), 22},
      {CALL(kmlib_cos_async_register(nullptr, this, handler)), 22},
      // The question has no error to give: without a handle nothing is attached.
      {CALL(inf_ifl_is_cos_policy_attached(1, nullptr)), 0},

      {CALL(kmlib_dfwm_update(nullptr, 7, KMLIB_AF_INET, 1, image)), 22},
      {CALL(kmlib_dfwm_get_by_index(nullptr, 7, KMLIB_AF_INET, 4, kept<dfw_msg>(), out(mask))), 22},
      {CALL(kmlib_dfwm_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_dfwfhm_get_by_index(nullptr, 7, 4, &dfh)), 22},
      {CALL(kmlib_dfw_get_fheader_by_index(nullptr, 7, 4, &dfh)), 22},
      // A lookup that finds nothing gives index 0.
      {CALL(kmlib_dfwm_get_index_by_name(nullptr, "f", 0, 0)), 0},
      {CALL(kmlib_dfwfhm_get_index_by_name(nullptr, "f", 0, 0)), 0},
      {CALL(kmlib_dfw_get_findex_by_name(nullptr, "f", 0, 0)), 0},

      {CALL(kmlib_dfwsm_clear_all(nullptr, 0)), 22},
      {CALL(kmlib_dfwsm_clear_by_index(nullptr, 0, 7, "c")), 22},
      {CALL(kmlib_dfwsm_clear_by_counter_type(nullptr, 0, "c", 0)), 22},
      {CALL(kmlib_dfwsm_clear_common(nullptr, 0, 7, "c", 0)), 22},
      {CALL(kmlib_dfwsm_get_by_index(nullptr, 7, 0, 4, 0, 0, 0, out(list))), 22},
      {CALL(kmlib_dfwsm_get_psa_by_index(nullptr, 7, 0, 4, "p", 0, 0, 0, out(list))), 22},
      {CALL(kmlib_dfwsm_get_by_filter_index_counter_name(nullptr, 7, "c", 0, 0, out(list), 0, 0, &word)), 22},
      {CALL(kmlib_dfwsm_get_common(nullptr, 7, 0, 4, nullptr, "c", 0, 0, 0, out(list), 0, 0, &word)), 22},
      {CALL(kmlib_get_dfwsm_list(nullptr, out(list), nullptr)), 22},
      {CALL(kmlib_dfwsm_get_by_index_async(nullptr, 7, 0, 4, 0, 0, 0, out(list), 1)), 22},
      {CALL(kmlib_dfwsm_get_by_filter_index_counter_name_async(nullptr, 7, "c", 0, 0, out(list), 0, 1)), 22},
      {CALL(kmlib_dfwsm_get_async_common(nullptr, 7, 0, 4, nullptr, "c", 0, 0, 0, out(list), 0, 1)), 22},
      // Without a counter name as well, the handle is still refused first, and the list pointer kept.
      {CALL(kmlib_dfwsm_get_by_filter_index_counter_name(nullptr, 7, nullptr, 0, 0, out(list), 0, 0, &word)), 22},
      {CALL(kmlib_dfwsm_get_by_filter_index_counter_name_async(nullptr, 7, nullptr, 0, 0, out(list), 0, 1)), 22},
      {CALL(kmlib_dfwstatsm_async_register(nullptr, this, handler)), 22},
      // The list is taken through the handle; the call frees the message all the same.
      {CALL(kmlib_dfwsm_get_async_cb(nullptr, first_part, out(list), &word, nullptr, nullptr)), 12, Outs::kCleared},
      {CALL(kmlib_dfwsm_get_async_cb(nullptr, first_of_more, out(list), &word, nullptr, nullptr)), 12, Outs::kCleared},
      // The length needs no handle; the copy of the counters takes its memory through it, if there are any.
      {CALL(kmlib_dfwsm_list_to_counter_len(nullptr, &counters)), kCounterBytes},
      {CALL(kmlib_dfwsm_list_get_counters(nullptr, &counters, out(record), &word)), 12, Outs::kCleared},
      {CALL(kmlib_dfwsm_list_get_counters(nullptr, &no_counters, out(record), &word)), 0, Outs::kCleared},
      {CALL(kmlib_dfwlm_clear_all(nullptr, 0)), 22},
      {CALL(kmlib_dfwlm_get_all(nullptr, 0, out(list))), 22},
      {CALL(kmlib_dfwlm_get_by_if_index(nullptr, 0, 4, 1, out(list))), 22},
      {CALL(kmlib_dfwlm_get_by_filter_index(nullptr, 0, 4, 7, out(list))), 22},
      {CALL(kmlib_dfwlm_get_by_time(nullptr, 0, 4, 0, time, out(list))), 22},
      {CALL(kmlib_dfwlm_get_by_time(nullptr, 0, 4, 0, nullptr, out(list))), 22},
      {CALL(kmlib_dfwlm_request(nullptr, 0, 4, 0, time, 7, 1, out(list))), 22},

      {CALL(kmlib_ddos_request(nullptr, nullptr, 0, 4, 0, 0, 1, 0, kept<ddos_msg>(), out(mask))), 22},
      {CALL(kmlib_ddos_async_register(nullptr, this, handler)), 22},

      {CALL(kmlib_sample_add(nullptr, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, "i")), 22},
      {CALL(kmlib_sample_delete(nullptr, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, "i")), 22},
      {CALL(kmlib_sample_get(nullptr, 4, 1, 0, 1, kept<sample_msg>(), out(mask))), 22},
      {CALL(kmlib_mon_get(nullptr, 4, kept<mon_msg>(), "m", 0, 0, 0)), 22},
      {CALL(kmlib_monstats_get_by_index(nullptr, 0, 0, 4, kept<monstats_msg>())), 22},
      {CALL(kmlib_sample_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_monitor_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_monitor_state_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_analyzer_get(nullptr, 4, kept<analyzer_msg>(), "a")), 22},
      {CALL(kmlib_analyzer_async_register(nullptr, this, handler)), 22},
  });
}

// The VLAN and fabric gets take their request through the handle before they look at it.
TEST_F(NullHandle, LayerTwo) {
  const kmlib_bd_config bd_config{};
  const kmlib_ifbd_config ifbd_config{};
  ifbd_key binding{};
  const Bytes bd_options = option_list({{static_cast<uint16_t>(RMI_BDTLV_MAX_L2ADDR), hex("[00000fa0]")}});
  expect_results({
      {CALL(kmlib_bd_add(nullptr, 0, "b", 1, &bd_config, kept<bd_msg>(), out(mask))), 22},
      {CALL(kmlib_bd_delete(nullptr, 0, 1)), 22},
      {CALL(kmlib_bd_pointchange(nullptr, 1, bd_options.data(), bd_options.length())), 22},
      {CALL(kmlib_bd_get(nullptr, 0, 4, 1, kept<bd_msg>(), out(mask))), 22},
      {CALL(kmlib_bd_get_by_name(nullptr, 0, 4, "b", 1, kept<bd_msg>(), out(mask))), 22},
      {CALL(kmlib_bd_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_ifbd_add(nullptr, &binding, 1, &ifbd_config)), 22},
      {CALL(kmlib_ifbd_change(nullptr, &binding, &ifbd_config)), 22},
      {CALL(kmlib_ifbd_delete(nullptr, &binding)), 22},
      {CALL(kmlib_ifbd_get(nullptr, 4, &binding, kept<ifbd_msg>(), out(mask))), 22},
      {CALL(kmlib_ifbd_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_mac_db_get_by_index(nullptr, 1, 0, 4, 0, kept<kmlib_mac_db_msg>())), 22},
      {CALL(kmlib_mac_db_get_by_name(nullptr, "m", 0, 4, 0, kept<kmlib_mac_db_msg>())), 22},
      {CALL(kmlib_mac_db_clear_by_index(nullptr, 1, 1, 0, 0, 0, 0)), 22},
      {CALL(kmlib_mac_db_clear_by_name(nullptr, "m", 0, 0, 0, 0, 0)), 22},
      {CALL(kmlib_mac_stats_get_by_index(nullptr, 1, 0, 4, 0, kept<kmlib_mac_stats_msg>())), 22},
      {CALL(kmlib_mac_stats_get_by_name(nullptr, "m", 0, 4, 0, kept<kmlib_mac_stats_msg>())), 22},
      {CALL(kmlib_mac_stats_clear_by_index(nullptr, 1, 1, 0, 0)), 22},
      {CALL(kmlib_mac_stats_clear_by_name(nullptr, "m", 0, 0, 0)), 22},
      {CALL(kmlib_vlanm_get_by_index(nullptr, 1, 4, kept<vlan_msg>())), 12, Outs::kCleared},
      {CALL(kmlib_vlanm_get_by_name(nullptr, 1, "v", 4, kept<vlan_msg>())), 12, Outs::kCleared},
      {CALL(kmlib_vlanm_get_by_l3ifl(nullptr, 1, 4, kept<vlan_msg>())), 12, Outs::kCleared},
      {CALL(kmlib_vlan_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_stp_add(nullptr, 0, nullptr, 1, 0, kept<stp_msg>(), out(mask))), 22},
      {CALL(kmlib_stp_change(nullptr, 0, 1, 0, 0, 0, 0, 0, 0, 0)), 22},
      {CALL(kmlib_stp_get(nullptr, 4, 0, 0, nullptr, 1, kept<stp_msg>(), out(mask))), 22},
      {CALL(kmlib_stp_delete(nullptr, 0, 1)), 22},
      {CALL(kmlib_stp_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_mesh_group_op(nullptr, 1, 0, 0, nullptr, nullptr, "m", 0, 1, 2, 0, 0)), 22},
      {CALL(kmlib_mesh_group_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_fc_fabric_get_by_name(nullptr, "f", 4, kept<fc_fabric_msg>())), 12, Outs::kCleared},
      {CALL(kmlib_fc_fabric_get_by_index(nullptr, 1, 4, kept<fc_fabric_msg>())), 12, Outs::kCleared},
      {CALL(kmlib_fmgrpm_get_by_index(nullptr, 1, 4, kept<fmgrp_msg>(), out(mask))), 12, Outs::kCleared},
      {CALL(kmlib_fc_fabric_async_register(nullptr, this, handler)), 22},
  });
}

// The down-map request takes its buffer through the handle before it looks at it.
TEST_F(NullHandle, StatisticsAndChassis) {
  kernel.set_variable("net.sysstats_enable", zeros(4).put(0, 1));
  expect_results({
      {CALL(kmlib_pfestat_get_by_index(nullptr, 0, 0, 4, 0, 0, kept<kmlib_pfestat_msg>(), nullptr, 0)), 22},
      {CALL(kmlib_pfestat_clear(nullptr, 0, 0, 6, 0, 0, kept<kmlib_pfestat_msg>(), nullptr, 0)), 22},
      {CALL(kmlib_pfeinfo_get_by_index(nullptr, 0, 0, 4, kept<kmlib_pfeinfo_msg>())), 22},
      {CALL(kmlib_pfeinfo_get_by_index_vks(nullptr, 0, 0, 0, 4, kept<kmlib_pfeinfo_msg>())), 22},
      {CALL(kmlib_pfe_dwn_map_send_req(nullptr, 0, key, 0, nullptr)), 12},
      {CALL(kmlib_pfe_dwn_map_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_pfeinfo_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_pic_get(nullptr, 0, 1, 4, kept<pic_msg>(), out(mask))), 22},
      {CALL(kmlib_pic_add_with_tlvs(nullptr, 0, 1, 1, 0, 0, 0, nullptr, 0)), 22},
      {CALL(kmlib_pic_change(nullptr, 0, 1, KMLIB_PIC_OPTION_APP_MODE, 0)), 22},
      {CALL(kmlib_pic_delete(nullptr, 2, 3)), 22},
      {CALL(kmlib_picm_async_register(nullptr, this, handler)), 22},
      {CALL(kmlib_rts_stat_get(nullptr, 0, 0, kept<kmlib_rts_stat_msg>())), 22},
      {CALL(kmlib_rts_proxy_stat_get(nullptr, 1, 0, 0, kept<kmlib_rts_stat_msg>())), 22},
      {CALL(kmlib_rts_stat_add(nullptr)), 22},
      {CALL(kmlib_rts_stat_delete(nullptr)), 22},
      {CALL(kmlib_rts_stat_clear(nullptr)), 22},
      {CALL(kmlib_rts_proxy_stat_add(nullptr, 1)), 22},
      {CALL(kmlib_rts_proxy_stat_delete(nullptr, 1)), 22},
      {CALL(kmlib_rts_proxy_stat_clear(nullptr, 1)), 22},
      {CALL(kmlib_ifl_get_accounting(nullptr, 4, kept<sysstats_msg>(), out(mask))), 22},
      {CALL(kmlib_get_systemstats(nullptr, 0, 4, 0)), 22},
      {CALL(kmlib_sysstatsm_async_register(nullptr, 0, this, handler)), 22},
  });
}

// The formatter needs a handle only for its reports: without one, it formats.
TEST_F(NullHandle, Formatting) {
  char text[2048];
  // A type whose text is its header line.
  const kmlib_native_hdr message{.rtsh_type = KMLIB_TYPE_MACSEC, .rtsh_msglen = sizeof message};
  const kmlib_rts_stat_msg statistics{};
  const ifdev_msg device{};
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  expect_results({
      {CALL(kmlib_format_output(nullptr, text, sizeof text, 0, &message)), 0},
      {CALL(kmlib_format_brief_output(nullptr, text, &message)), 0},
      {VOID_CALL(kmlib_print_msg_to_file(nullptr, stream, 0, &message)), 0},
      {CALL(kmlib_rtsm_format_full_output(nullptr, text, &statistics)), 0},
      {CALL(kmlib_ifdm_format_full_output(nullptr, text, 0, &device)), 0},
  });
  EXPECT_GT(std::ftell(stream), 0);
  std::fclose(stream);
}

}  // namespace
}  // namespace test
