// Known encodings of the physical-interface messages, their options, and the information in link-level addresses.
#include "codec/example.h"
#include "codecs/ifd.h"
#include "codecs/ifd_accounting.h"
#include "codecs/ifd_aggregate.h"
#include "codecs/ifd_autoconf.h"
#include "codecs/ifd_cos.h"
#include "codecs/ifd_ether_filter.h"
#include "codecs/ifd_misc.h"
#include "codecs/ifd_pppoe.h"
#include "codecs/ifd_ps.h"
#include "codecs/ifd_redundancy.h"
#include "codecs/link_info.h"
#include "codecs/option.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "Devices",
    {
        example<ifdev_msg>("MessageWithName", {.tagged_size = 432, .fixed_size = 144},
                           [](auto& r) { std::strcpy(make_list(r.ifdm_name, r.ifdm_name_len, 9), "ge-0/0/0"); }),
        example<if_pfe_ae_reth_state>("RethState", {.tagged = "01000000 01000000 05000000", .fixed = "05000000"},
                                      [](auto& r) { r.ars_state = 5; }),
        example<ifd_fpc_i2c_id>("I2cIdentifier", {.tagged = "01000000 02000000 34120000", .fixed = "34120000"},
                                [](auto& r) { r.fpc_i2c_id_type = 0x1234; }),
        example<if_pfe_picset_info>("PicSet", {.fixed = "02010000 07000000"},
                                    [](auto& r) {
                                      r = {258, 7};
                                    }),
        example<if_pfe_cos_pkt_remap>(
            "RemapPairsAreNotSwapped",
            {.tagged = "01000000 02000000 01020000  02000000 02000000 03040000", .fixed = "0102 0304"},
            [](auto& r) {
              r = {{1, 2}, {3, 4}};
            }),
        example<if_pfe_ps_uifl>(
            "FieldOfNoBytesIsAnEmptyElement",
            {.tagged = "02000000 04000000 22000000  03000000 02000000 33000000  01000000 01000000 11000000 "
                       "04000000 00000000",
             .fixed = "22000000 3300 11 00"},
            [](auto& r) {
              r.psu_value1 = 0x11;
              r.psu_value2 = 0x22;
              r.psu_value3 = 0x33;
            }),
        example<if_pfe_autoconf_ifl_options>("ByteFollowsOwnedBytesDirectly", {.fixed = "05000000 0102030405 09 0000"},
                                             [](auto& r) {
                                               set_list(r.acl_bytes1, r.acl_bytes1_len, {1, 2, 3, 4, 5});
                                               r.acl_value2 = 9;
                                             }),
        example<if_pfe_pppoe_params>(
            "PppoeFieldsAlignBehindOwnedBytes",
            {.fixed = "00 00 0000 00000000 0000 0000  03000000 010203 a1a2a3a4a5a6 07 0800 0000 0000 00000000 "
                      "05000000 0102030405 00 0d00"},
            [](auto& r) {
              set_list(r.ppp_bytes5, r.ppp_bytes5_len, {1, 2, 3});
              std::memcpy(r.ppp_data6, "\xa1\xa2\xa3\xa4\xa5\xa6", 6);
              r.ppp_value7 = 7;
              r.ppp_value8 = 8;
              set_list(r.ppp_bytes12, r.ppp_bytes12_len, {1, 2, 3, 4, 5});
              r.ppp_value13 = 13;
            }),
        example<if_ae_intf_info>("MemberLink", {.fixed = "03000000 786500 00 07000000 0900 0000"},
                                 [](auto& r) {
                                   set_list(r.aei_ifname, r.aei_ifname_len, {'x', 'e', '\0'});
                                   r.aei_unit = 7;
                                   r.aei_weight = 9;
                                 }),
        example<sa_filter>(
            "SourceFilterOfTwoAddresses", {.fixed = "02000000 010203040506 0000 0a0b0c0d0e0f 0000", .tagged_size = 48},
            [](auto& r) {
              set_list(r.saf_addrs, r.saf_addrs_count, {{{1, 2, 3, 4, 5, 6}}, {{10, 11, 12, 13, 14, 15}}});
            }),
        example<sul_rsd_remote_ea_filter>("FiltersThatHoldLists", {.tagged_size = 140, .fixed_size = 48},
                                          [](auto& r) {
                                            auto* filters = make_list(r.srs_filters, r.srs_filter_count, 2);
                                            set_list(filters[0].sre_list4, filters[0].sre_count4, {1, 2});
                                            set_list(filters[1].sre_list4, filters[1].sre_count4, {3});
                                          }),
        example<rd_group_redun_info>("RedundancyGroupOfTwo", {.tagged_size = 396, .fixed_size = 152},
                                     [](auto& r) { make_list(r.rgr_members, r.rgr_member_count, 2); }),
        example<fpc_ifl_account>("AccountSkipsNullBlock", {.tagged_size = 196},
                                 [](auto& r) {
                                   auto** blocks = make_list(r.fia_stats, r.fia_stats_count, 3);
                                   make(blocks[0]);
                                   make(blocks[2]);
                                 }),
        example<rts_msg_info>("MultilinkModeAsAnOption",
                              {.tagged = "00000000 0c000000 67010000  01000000 01000000 5a000000",
                               .fixed = "00000000 04000000 67010000 5a000000"},
                              [](auto& r) {
                                r.rmi_code = RMI_ML_CC_MODE;
                                r.rmi_arm.ml_cc_mode.f1 = 0x5a;
                              }),
        example<ppp_ifl_sdl_info>("NestedKeepaliveStartsOnAWord", {.fixed = "0201 0000 0403 05 06"},
                                  [](auto& r) {
                                    r = {0x0102, {0x0304, 5, 6}};
                                  }),
        example<ifmfr_conf>(
            "FrameRelayEndsInSixtyFourBits",
            {.fixed = "0000000000000000 0000000000000000 0000000000000000 0000000000000000 0807060504030201"},
            [](auto& r) { r.f16 = 0x0102030405060708; }),
        example<sdl_info>("LinkKindWithoutAnArm",
                          {.tagged = "00000000 00000000 0d000000", .fixed = "00000000 00000000 0d000000"},
                          [](auto& r) { r.sdl_kind = 13; }),
        example<sdl_info>("VirtualPathInformation", {.tagged_size = 900, .fixed_size = 172},
                          [](auto& r) { r.sdl_kind = SDL_INFO_VPCI; }),
    });

}  // namespace
}  // namespace test
