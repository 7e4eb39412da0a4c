#include <kmchan/idl/af_options.h>
#include <kmchan/idl/option.h>
#include <kmchan/ifd.h>
#include <kmchan/ifl.h>

#include "support/call_table.h"

namespace test {
namespace {

constexpr Header kGet{.version = 'j', .type = 5, .op = 4, .length = 160, .seq = 2, .fixed_length = 160};
constexpr Header kAdd{.version = 'j', .type = 5, .op = 1, .fixed_length = 160};
constexpr Header kChange{.version = 'j', .type = 5, .op = 2, .seq = 2, .fixed_length = 160};

class Devices : public OperationsTest {
 protected:
  /// Has the kernel answer the get with which a change starts, and take the change.
  void reply_with(const std::function<void(ifdev_msg&)>& fill) {
    kernel.reply(Message(frame<ifdev_msg>(kGet, fill)));
    kernel.script({});
  }

  void reply_with_flags() {
    reply_with([](ifdev_msg& m) { m.ifdm_flags = 0x5, m.ifdm_devflags = 0x30, m.ifdm_sflags = 0x700; });
  }

  int add_with(const Bytes& options) {
    kernel.serve(KMLIB_TYPE_IFDEV, [](const Message&) { return kmstandin::Answer{}; });
    return kmlib_ifdm_add_with_tlvs(handle, "ge0", 0, 0, 0, 0, &media, nullptr, nullptr, options.data(),
                                    options.length());
  }

  ifmedia media{};
  kmlib_sockaddr address{8, KMLIB_AF_INET, {0, 0, 10, 1, 2, 3}};
  sockaddr_idl address_item{.saidl_native = &address};
  char name[4] = "ge0";
  Bytes unconverted = option_list({{500, hex("01 02 03 04")}});
};

TEST_F(Devices, Requests) {
  echo(KMLIB_TYPE_IFDEV);
  const std::string long_name(70, 'n');
  std::string cut_name(59, 'n');
  const kmlib_sockaddr empty_address{};
  rts_msg_info generic{RMI_IFTLV_GENERIC, {.iftlv_generic = {unconverted.data(), 8}}};
  rts_msg_info* generic_list[] = {&generic};
  const auto with_generic = [&](ifdev_msg& m) {
    m.ifdm_dinfotype = 1, m.ifdm_hdr.rtsh_info = generic_list, m.ifdm_hdr.rtsh_info_len = 1;
  };

  expect_sent({
      {"get by a name that is too long",
       [&] { return kmlib_ifdm_get_by_name(handle, long_name.c_str(), 4, kept<ifdev_msg>(), nullptr); },
       frame<ifdev_msg>(kGet, [&](auto& m) { m.ifdm_name = cut_name.data(), m.ifdm_name_len = 60; })},
      {"get the next by index", [&] { return kmlib_ifdm_get_by_index(handle, 9, 5, kept<ifdev_msg>(), nullptr); },
       frame<ifdev_msg>(kGet, [](auto& m) { m.ifdm_hdr.rtsh_op = 5, m.ifdm_index = 9; })},
      {"get by SNMP index", [&] { return kmlib_ifdm_get_by_snmp_index(handle, 501, 4, kept<ifdev_msg>(), nullptr); },
       frame<ifdev_msg>(kGet, [](auto& m) { m.ifdm_snmp_id = {501}; })},
      {"add, with an address of length 0",
       [&] { return kmlib_ifdm_add(handle, name, 3, 11, &media, &empty_address, &address); },
       frame<ifdev_msg>(kAdd,
                        [&](auto& m) {
                          m.ifdm_index = 3, m.ifdm_value11 = 11, m.ifdm_dinfotype = 1, m.ifdm_name = name,
                          m.ifdm_name_len = 4;
                          m.ifdm_haddr = &address_item, m.ifdm_haddr_count = 1, m.ifdm_media = &media,
                          m.ifdm_media_present = 1;
                        })},
      {"add with options",
       [&] {
         return kmlib_ifdm_add_with_tlvs(handle, name, 3, 0, 0x10, 0x20, &media, &address, nullptr, unconverted.data(),
                                         8);
       },
       frame<ifdev_msg>(kAdd,
                        [&](auto& m) {
                          m.ifdm_index = 3, m.ifdm_flags = 0x10, m.ifdm_sflags = 0x20, m.ifdm_name = name,
                          m.ifdm_name_len = 4;
                          m.ifdm_addr = &address_item, m.ifdm_addr_count = 1, m.ifdm_media = &media,
                          m.ifdm_media_present = 1;
                          with_generic(m);
                        })},
      {"clear flags", [&] { return reply_with_flags(), kmlib_ifdm_change_flags(handle, 3, 0x4, 1); },
       frame<ifdev_msg>(kChange, [](auto& m) { m.ifdm_index = 3, m.ifdm_flags = 0x1, m.ifdm_devflags = 0x30; })},
      {"set flags", [&] { return reply_with_flags(), kmlib_ifdm_change_flags(handle, 3, 0x2, 0); },
       frame<ifdev_msg>(kChange, [](auto& m) { m.ifdm_index = 3, m.ifdm_flags = 0x7, m.ifdm_devflags = 0x30; })},
      {"change an address",
       [&] { return reply_with_flags(), kmlib_ifdm_change_addr(handle, 3, 0xff, &address, nullptr); },
       frame<ifdev_msg>(kChange,
                        [&](auto& m) {
                          m.ifdm_index = 3, m.ifdm_flags = 0x5, m.ifdm_devflags = 0x30, m.ifdm_dinfotype = 1;
                          m.ifdm_addr = &address_item, m.ifdm_addr_count = 1;
                        })},
      {"change options",
       [&] { return reply_with_flags(), kmlib_ifdm_change_tlvs(handle, 3, 0xff, unconverted.data(), 8); },
       frame<ifdev_msg>(kChange,
                        [&](auto& m) {
                          m.ifdm_index = 3, m.ifdm_flags = 0x5, m.ifdm_devflags = 0x30, m.ifdm_sflags = 0x700;
                          with_generic(m);
                        })},
      {"point change without options", [&] { return kmlib_ifdm_pointchange(handle, 3, 0, nullptr, "", 0); },
       frame<ifdev_msg>(kChange, [](auto& m) { m.ifdm_index = 3, m.ifdm_value13 = 0x2000; })},
      {"point change with flags and a callback",
       [&] {
         const auto callback = [](kmlib_cookie*, ifdev_msg* m) -> int { return m->ifdm_value6 = 6; };
         return kmlib_ifdm_pointchange(handle, 3, 0x40, callback, unconverted.data(), 8);
       },
       frame<ifdev_msg>(kChange,
                        [&](auto& m) {
                          m.ifdm_index = 3, m.ifdm_value13 = 0x2000, m.ifdm_value6 = 6;
                          m.ifdm_flags = 0x40, m.ifdm_value23 = 0x40, m.ifdm_value22 = 1;
                          with_generic(m);
                        })},
  });
}

TEST_F(Devices, Refusals) {
  Bytes too_many;
  for (int i = 0; i < 129; ++i) too_many = too_many + option_list({{94, zeros(4)}});
  const Bytes short_af_fe = option_list({{438, zeros(591)}});

  expect_refused({
      {"no handle", [&] { return kmlib_ifdm_get_by_index(nullptr, 1, 4, kept<ifdev_msg>(), nullptr); }, 22},
      {"no reply pointer", [&] { return kmlib_ifdm_get_by_index(handle, 1, 4, nullptr, nullptr); }, 22},
      {"next by SNMP index", [&] { return kmlib_ifdm_get_by_snmp_index(handle, 1, 5, kept<ifdev_msg>(), nullptr); },
       22},
      {"no name", [&] { return kmlib_ifdm_add(handle, nullptr, 0, 0, &media, nullptr, nullptr); }, 22},
      {"no media", [&] { return kmlib_ifdm_add(handle, name, 0, 0, nullptr, nullptr, nullptr); }, 22},
      {"no address", [&] { return kmlib_ifdm_change_addr(handle, 1, 0, nullptr, nullptr); }, 22},
      {"no options", [&] { return kmlib_ifdm_change_tlvs(handle, 1, 0, nullptr, 0); }, 22},
      {"no point-change options", [&] { return kmlib_ifdm_pointchange(handle, 1, 0, nullptr, nullptr, 0); }, 22},
      {"an option past the list", [&] { return add_with(hex("[0004] [0010] 00 00 00 00")); }, 22},
      {"half a head", [&] { return add_with(hex("[0004]")); }, 22},
      {"a short af_fe", [&] { return add_with(short_af_fe); }, 22},
      {"a short af_fe in a point change",
       [&] { return kmlib_ifdm_pointchange(handle, 1, 0, nullptr, short_af_fe.data(), short_af_fe.length()); }, 22},
      {"more than the buffer holds",
       [&] {
         return add_with(option_list({{500, zeros(16384)}}));
       },
       22},
      {"129 options", [&] { return add_with(too_many); }, 12},
      {"no memory", [&] { return heap.fail_allocation(), kmlib_ifdm_change_flags(handle, 1, 1, 0); }, 12},
  });
}

TEST_F(Devices, Registrations) {
  expect_registered({
      {"devices", kmlib_ifdm_async_register, {5}, {0, 0x1}},
      {"destinations", kmlib_ifdest_async_register, {18}, {0x20000, 0}},
      {"alarms", kmlib_ifdalm_async_register, {20}, {0, 0x1000}},
  });
}

TEST_F(Devices, OnlyABadArgumentLeavesTheReplyPointerAlone) {
  auto* reply = untouched<ifdev_msg>();
  EXPECT_EQ(kmlib_ifdm_get_by_index(nullptr, 1, 4, &reply, nullptr), 22);
  EXPECT_EQ(reply, untouched<ifdev_msg>());
  kernel.reply(Message(native_bytes({.version = 'j', .type = 5, .op = 4, .length = 24})));
  EXPECT_EQ(kmlib_ifdm_get_by_index(handle, 1, 4, &reply, nullptr), 45);
  EXPECT_EQ(reply, nullptr);
}

TEST_F(Devices, OptionsAreConvertedByTheirCode) {
  const Bytes first = option_list({{500, hex("01 02 03 04 05")}});
  const Bytes second = option_list({{600, zeros(12)}});
  ASSERT_EQ(
      add_with(option_list({{1, hex("[0007] [0000] [0008] [0000] ff")}, {10, zeros(4)}}) + first +
               option_list({{94, hex("[01020304]")}, {94, {}}, {438, zeros(sizeof(af_fe))}, {439, zeros(4)}}) + second),
      0);
  const Message request = sent();
  const rts_hdr& header = request.as<ifdev_msg>().ifdm_hdr;
  ASSERT_EQ(header.rtsh_info_len, 5U);
  const auto fixed_layout = [&](size_t i) {
    Bytes bytes = zeros(idr_encode_rts_msg_info_0(header.rtsh_info[i], nullptr, 0));
    idr_encode_rts_msg_info_0(header.rtsh_info[i], bytes.data(), bytes.length());
    return bytes;
  };
  EXPECT_EQ(fixed_layout(0), hex("00000000 0c000000 01000000 02000000 07000000 08000000"));
  EXPECT_EQ(fixed_layout(1), hex("00000000 04000000 5e000000 04030201"));
  EXPECT_EQ(fixed_layout(2), hex("00000000 04000000 5e000000 00000000")) << "a short value is zero-filled";
  EXPECT_EQ(header.rtsh_info[3]->rmi_code, 438U);
  ASSERT_EQ(header.rtsh_info[4]->rmi_code, 0x070000ffU);
  const iftlv_generic& collected = header.rtsh_info[4]->rmi_arm.iftlv_generic;
  EXPECT_EQ(Bytes(collected.generic_data, collected.generic_data_len), Bytes(first.data(), 9) + second);
}

TEST_F(Devices, AnOptionShorterThanItsHeadEndsTheList) {
  const Bytes before = option_list({{94, hex("[01020304]")}});
  const Bytes after = option_list({{94, hex("[05060708]")}, {500, hex("01")}});
  for (const char* head : {"[005e] [0000]", "[005e] [0001]", "[005e] [0003]"}) {
    ASSERT_EQ(add_with(before + hex(head) + after), 0) << head;
    const Message request = sent();
    ASSERT_EQ(request.as<ifdev_msg>().ifdm_hdr.rtsh_info_len, 1U) << head << ": the option before it alone";
    EXPECT_EQ(request.as<ifdev_msg>().ifdm_hdr.rtsh_info[0]->rmi_code, 94U) << head;
  }
  EXPECT_THAT(take_reports(), testing::IsEmpty());
}

TEST_F(Devices, APointChangeThatStartsWithAfFeSendsOnlyThat) {
  echo(KMLIB_TYPE_IFDEV);
  const Bytes options = option_list({{438, zeros(sizeof(af_fe))}}) + unconverted;
  ASSERT_EQ(kmlib_ifdm_pointchange(handle, 3, 0, nullptr, options.data(), options.length()), 0);
  const Message request = sent();
  ASSERT_EQ(request.as<ifdev_msg>().ifdm_hdr.rtsh_info_len, 1U);
  EXPECT_EQ(request.as<ifdev_msg>().ifdm_hdr.rtsh_info[0]->rmi_code, 438U);
  EXPECT_EQ(request.as<ifdev_msg>().ifdm_dinfotype, 0);
}

TEST_F(Devices, ARawAlternateAddressIsCarriedOverRawOrNotAtAll) {
  // A link-level address, which would be split if it had not come as raw bytes.
  Bytes raw = hex("10 12 00 00 00 00 00 01 06 00 04 00 aa bb cc dd");
  const auto change_with_alternate = [&](uint32_t size) {
    sockaddr_idl item{{SAI_KIND_GENERIC, {{raw.data(), size}}}};
    reply_with([&](ifdev_msg& m) { m.ifdm_altaddr = &item, m.ifdm_altaddr_count = 1; });
    EXPECT_EQ(kmlib_ifdm_change_flags(handle, 3, 1, 0), 0);
    return kernel.take_requests().back();
  };
  const Message whole = change_with_alternate(16);
  ASSERT_EQ(whole.as<ifdev_msg>().ifdm_altaddr_count, 1U);
  const sockaddr_idl_int& form = whole.as<ifdev_msg>().ifdm_altaddr->saidl_int;
  ASSERT_EQ(form.sai_kind, 0U);
  EXPECT_EQ(Bytes(form.sai_gen.isg_bytes, form.sai_gen.isg_len), raw);
  EXPECT_EQ(change_with_alternate(15).as<ifdev_msg>().ifdm_altaddr_count, 0U);
}

TEST_F(Devices, AChangeIsNotSentUnlessItsGetYieldsADevice) {
  EXPECT_EQ(kmlib_ifdm_change_flags(handle, 3, 1, 0), KMLIB_ENOENT);
  EXPECT_EQ(header_of(sent()).op, 4);
  kernel.reply(Message(frame<rts_base>({})));
  EXPECT_EQ(kmlib_ifdm_change_flags(handle, 3, 1, 0), KMLIB_EAGAIN) << "a frame of another type is no answer";
  EXPECT_EQ(header_of(sent()).op, 4);
}

TEST_F(Devices, AreAddedChangedWalkedAndAnnounced) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kmlib_msg_list_t* list = nullptr;
  ASSERT_EQ(kmlib_ifdm_get_all(handle, &list), 0);
  EXPECT_EQ(list->count, 0);
  kmlib_msg_list_free(handle, list);

  ASSERT_EQ(kmlib_ifdm_add(handle, "ge0", 0, 0, &media, nullptr, nullptr), 0);
  ASSERT_EQ(kmlib_ifdm_add(handle, "ge1", 0, 0, &media, nullptr, nullptr), 0);
  EXPECT_EQ(kmlib_ifdm_add(handle, "ge1", 0, 0, &media, nullptr, nullptr), KMLIB_EEXIST);
  ASSERT_EQ(kmlib_ifdm_change_flags(handle, 2, 0x8, 0), 0);

  ASSERT_EQ(kmlib_ifdm_get_all(handle, &list), 0);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->kind, 3);
  const auto* second = static_cast<ifdev_msg*>(kmlib_msg_list_get_by_index(list, 1));
  EXPECT_STREQ(second->ifdm_name, "ge1");
  EXPECT_EQ(second->ifdm_flags, 0x8U);
  kmlib_msg_list_free(handle, list);

  drain(listener);
  ASSERT_EQ(notifications.size(), 3U);
  EXPECT_EQ(notifications[2].header.rtsh_op, KMLIB_OP_CHANGE);
}

TEST_F(Devices, AWalkOfNativeMessagesOwnsItsBufferAndAFailedOneNothing) {
  Bytes variable = native_bytes({.version = 'j', .type = 5, .op = 4, .length = 24}) +
                   native_bytes({.version = 'j', .type = 5, .op = 4, .length = 28});
  kernel.set_variable({4, 17, 0, 0, 3, 1}, [&] { return variable; });
  kmlib_msg_list_t* list = nullptr;
  ASSERT_EQ(kmlib_ifdm_get_all(handle, &list), 0);
  EXPECT_EQ(list->kind, 1);
  EXPECT_EQ(list->count, 2);
  kmlib_msg_list_free(handle, list);

  variable.pop_back();
  EXPECT_EQ(kmlib_ifdm_get_all(handle, &list), 22);
  EXPECT_EQ(list, nullptr);
  kernel.fail(Call::kSysctl, KMLIB_EPERM, 1);
  EXPECT_EQ(kmlib_ifdm_get_all(handle, &list), KMLIB_EPERM);
}

// A daemon reads each entry of a walk as the record of the type that it walked, so that a variable that holds anything
// else is damage, however it is framed.
TEST_F(Devices, AWalkRefusesMessagesOfAnotherTypeOrVersion) {
  const auto native_device = [](char version, uint16_t fixed_length = 24) {
    return native_bytes({.version = version, .type = 5, .op = 4, .length = 24, .fixed_length = fixed_length});
  };
  const Bytes device = frame<ifdev_msg>({.version = 'j', .type = 5, .op = 4});
  const Bytes unit = frame<ifl_msg>({.version = 'k', .type = 6, .op = 4});
  const Bytes counter_part = native_bytes({.version = 'e', .type = 22, .op = 4, .length = 56, .fixed_length = 56});
  const Bytes log_part = native_bytes({.version = 'e', .type = 23, .op = 4, .length = 52, .fixed_length = 52});
  const struct {
    const char* what;
    int (*walk)(kmlib_cookie*, kmlib_msg_list_t**);
    int kind;
    Bytes variable;
  } rows[] = {
      {"a logical interface among devices", kmlib_ifdm_get_all, 1, device + device + unit + device},
      {"counter parts for devices", kmlib_ifdm_get_all, 1, counter_part + counter_part},
      {"a counter part and a log part", kmlib_ifdm_get_all, 1, counter_part + log_part},
      {"native devices of two versions", kmlib_ifdm_get_all, 1, native_device('j') + native_device('k')},
      {"a native device shorter than its fixed part", kmlib_ifdm_get_all, 1, native_device('j', 160)},
      {"frames of devices of two versions", kmlib_ifdm_get_all, 1,
       device + frame<ifdev_msg>({.version = 'i', .type = 5, .op = 4})},
      {"devices for logical interfaces", kmlib_iflm_get_all, 2, device},
      {"counter parts for logical interfaces", kmlib_iflm_get_all, 2, counter_part},
  };
  for (const auto& [what, walk, kind, variable] : rows) {
    SCOPED_TRACE(what);
    kernel.set_variable({4, 17, 0, 0, 3, kind}, [&] { return variable; });
    kmlib_msg_list_t* list = untouched<kmlib_msg_list_t>();
    EXPECT_EQ(walk(handle, &list), 22);
    EXPECT_EQ(list, nullptr);
    kmlib_msg_list_free(handle, list);
  }
}

}  // namespace
}  // namespace test
