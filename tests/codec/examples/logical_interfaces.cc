// Known encodings of the options of logical interfaces, their families and their addresses.
#include "codec/example.h"
#include "codecs/ifa.h"
#include "codecs/ifa_options.h"
#include "codecs/iff_l2circuit.h"
#include "codecs/iff_options.h"
#include "codecs/ifl_evpn.h"
#include "codecs/ifl_options.h"
#include "codecs/ifl_services.h"
#include "codecs/ifset.h"
#include "codecs/ppp.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "LogicalInterfaces",
    {
        example<ifa_msg>("AddressWithLocalPrefix", {.fixed_size = 124},
                         [](auto& r) {
                           r.local.pfx_plen = 32;
                           set_list(r.local.pfx_addr, r.local.pfx_addr_len, {192, 0, 2, 1});
                         }),
        example<if_set_advisory_options>("InterfaceSetsAreInHostOrder",
                                         {.tagged = "[0001][0008] [0102030405060708]  [0002][0008] [0000000000000009]",
                                          .fixed = "[0102030405060708] [0000000000000009]"},
                                         [](auto& r) {
                                           r = {0x0102030405060708, 9};
                                         }),
        example<if_opcode>("TwoOpcodes", {.fixed = "02000000 0100 0200 0300 0400", .tagged_size = 64},
                           [](auto& r) {
                             set_list(r.opcodes, r.opcode_count, {{1, 2}, {3, 4}});
                           }),
        example<if_subset_iif_params>(
            "IncomingSubset", {.tagged = "01000000 01000000 03000000  02000000 01000000 01000000", .fixed = "03010000"},
            [](auto& r) { r = {.subset = 3, .subset_value = 1}; }),
        example<ifftlv_cfm_state>("OnlyFieldUnderTagZero",
                                  {.tagged = "00000000 01000000 05000000", .fixed = "05000000"},
                                  [](auto& r) { r.cfm_state = 5; }),
        example<iftlv_type_id_idx_idl>(
            "TagsCountedFromZero",
            {.tagged = "00000000 04000000 01000000  01000000 04000000 02000000  02000000 04000000 03000000"},
            [](auto& r) { r = {.entry_type = 1, .entry_id = 2, .entry_idx = 3}; }),
        example<iftlv_generic>("GenericOption", {.fixed = "05000000 68656c6c6f 07 0000"},
                               [](auto& r) {
                                 set_list(r.generic_data, r.generic_data_len, {'h', 'e', 'l', 'l', 'o'});
                                 r.generic_b1 = 7;
                               }),
        example<ifftlv_viff_mcnh_info>(
            "TwoMulticastNextHops",
            {.fixed = "02000000 02000000 01000000 02000000 03000000 04000000", .tagged_size = 76},
            [](auto& r) {
              r.mcnh_type = 2;
              set_list(r.mcnh_list, r.mcnh_list_count, {{1, 2}, {3, 4}});
            }),
        example<iff_tlv_unnum_info>(
            "DonorWithAddress", {.tagged_size = 124, .fixed_size = 80},
            [](auto& r) { make_list(r.donor_prefix.pfx_addr, r.donor_prefix.pfx_addr_len, 5); }),
        example<ifftlv_l2ckt_pw_msg_list>("TwoPseudowires", {.tagged_size = 272, .fixed_size = 68},
                                          [](auto& r) { make_list(r.pw_msgs, r.pw_msgs_count, 2); }),
        example<if_ether_esi_info>("SegmentWithTagsOutOfOrder",
                                   {.tagged = "01000000 0a000000 00112233445566778899 0000  02000000 01000000 02000000 "
                                              "03000000 06000000 aabbccddeeff 0000  05000000 01000000 01000000 "
                                              "04000000 02000000 02010000  06000000 01000000 01000000",
                                    .fixed = "00112233445566778899 02 aabbccddeeff 01 0201 01 000000"},
                                   [](auto& r) {
                                     r = {.esi = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99},
                                          .mode = KMLIB_ESI_MODE_ALL_ACTIVE,
                                          .source_bmac = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff},
                                          .df_type = 1,
                                          .df_pref = 0x0102,
                                          .no_preempt = 1};
                                   }),
        example<if_ifl_esi_df_info>("ForwarderRoleIsTheThirdField",
                                    {.fixed = "00000000000000000000 00 01 00000000 000000000000 0000"},
                                    [](auto& r) { r.df_role = 1; }),
        example<if_subnet_pref_src_ip_msg>(
            "PreferredSourceTravelsAsANumber",
            {.fixed = "00000000 010200c0 000000000000 00000000000000000000000000000000 0000"},
            [](auto& r) { r.ipv4_addr = 0xc0000201; }),
        example<if_vtep_options>(
            "TunnelEndPointWithData",
            {.fixed = "00000000 00000000 00000000 00000000 00000000 00000000 0000 0000 05000000 0102030405 000000",
             .tagged_size = 108},
            [](auto& r) {
              set_list(r.vtep_ext.ext_data, r.vtep_ext.ext_data_len, {1, 2, 3, 4, 5});
            }),
        example<if_ppp_chap_options_msg>(
            "ChapWithThreeStrings",
            {.fixed = "05000000 0102030405 000000 03000000 010203 0a 0b 000000 02000000 0102 0c 0d"},
            [](auto& r) {
              set_list(r.chap_data1, r.chap_data1_len, {1, 2, 3, 4, 5});
              set_list(r.chap_data2, r.chap_data2_len, {1, 2, 3});
              set_list(r.chap_data3, r.chap_data3_len, {1, 2});
              r.chap_b1 = 10;
              r.chap_b2 = 11;
              r.chap_b3 = 12;
              r.chap_b4 = 13;
            }),
        example<ppp_options_info>("RestartTimers", {.fixed = "00000000 04000000 01000000 0201 0403"},
                                  [](auto& r) {
                                    r.ppp_opt_type = PPP_OPTIONS_INFO_RESTART_TIMERS;
                                    r.uppp_restart_timers = {0x0102, 0x0304};
                                  }),
        example<if_uppp_tlv>(
            "PppEntriesWithAndWithoutAnArm",
            {.fixed = "00000000 02000000  00000000 08000000 05000000 00000000 00000000  00000000 00000000 07000000",
             .tagged_size = 76},
            [](auto& r) {
              auto** entries = make_list(r.uppp_configs, r.uppp_config_count, 2);
              make(entries[0]).uppp_config_type = UPPP_CONFIG_INFO_MAGIC;
              make(entries[1]).uppp_config_type = 7;
            }),
        example<services_config_info>("ServiceFlagsOfAFamily",
                                      {.fixed = "00000000 10000000 02000000 0100000000000000 0200000000000000"},
                                      [](auto& r) {
                                        r.config_type = SERVICES_CONFIG_INFO_IFF_FLAGS;
                                        r.services_iff_flags = {1, 2};
                                      }),
        example<if_svcs_lb_options>("LoadBalancingWithEveryPointerSet", {.fixed_size = 68},
                                    [](auto& r) {
                                      make_list(r.rdd_info.members, r.rdd_info.member_count, 1);
                                      make(make(r.ha_info).many_to_one);
                                      auto& failure = make(r.failure_opt);
                                      make(failure.redis_traffic);
                                      make(failure.drop_traffic);
                                    }),
    });

}  // namespace
}  // namespace test
