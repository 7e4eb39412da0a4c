// Known encodings of the layer-2 records.
#include "codec/example.h"
#include "codecs/bfd.h"
#include "codecs/bridge_domain_binding.h"
#include "codecs/bridge_domain_option.h"
#include "codecs/eswitching.h"
#include "codecs/fc_attr.h"
#include "codecs/mesh_group.h"
#include "codecs/vlan.h"
#include "codecs/vlan_tag.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "Bridging",
    {
        example<bdtlv_ownership_flags>("OwnershipFlags", {.tagged = "01000000 01000000 5a000000", .fixed = "5a000000"},
                                       [](auto& r) { r.ownership_flags = 0x5a; }),
        example<ifbd_key>("BindingKeyGoesInDeclarationOrder",
                          {.tagged = "01000000 0c000000  01000000 04000000 11000000 "
                                     "05000000 0c000000  01000000 04000000 55000000 "
                                     "06000000 04000000 66000000  02000000 02000000 22000000 "
                                     "04000000 01000000 02000000  03000000 01000000 33000000",
                           .fixed = "11000000 55000000 66000000 2200 02 33"},
                          [](auto& r) { r = {{0x11}, {0x55}, 0x66, 0x22, KMLIB_IFBD_INDEX_NH, 0x33}; }),
        example<vlan_msg>("VlanWithAThreeByteName", {.fixed_size = 28 + 104},
                          [](auto& r) { make_list(r.vlan_name, r.vlan_name_len, 3); }),
        example<vlan_tag_idl>("VlanTagsOfTwoAndThreeItems",
                              {.fixed = "02000000 1100 1200  0200 0300 0400 0000  "
                                        "03000000 5100 5200 5300  0600 0700 0000"},
                              [](auto& r) {
                                set_list(r.attr1, r.attr1_count, {0x11, 0x12});
                                r.attr2 = 2;
                                r.attr3 = 3;
                                r.attr4 = 4;
                                set_list(r.attr5, r.attr5_count, {0x51, 0x52, 0x53});
                                r.attr6 = 6;
                                r.attr7 = 7;
                              }),
        example<mesh_group_msg>("MeshGroupFamilyFollowsTheNameDirectly",
                                {.fixed = "00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                                          "00000000 0300 0000 03000000 6d6700 1c 0600 0000 07000000 "
                                          "0000000000000000 0000000000000000"},
                                [](auto& r) {
                                  r.mg_index.gidx = 3;
                                  set_list(r.mg_name, r.mg_name_len, {'m', 'g', '\0'});
                                  r.mg_af = 28;
                                  r.mg_rtb_id = 6;
                                  r.mg_flags = 7;
                                }),
        example<fip_vn2vn_session_key_attr>(
            "SessionKeyStartsWithTagTwo",
            {.tagged = "[0002][0002] [0102] 0000  [0001][0000] "
                       "[0003][0006] 030000000000 0000  [0004][0006] 040000000000 0000"},
            [](auto& r) {
              r.attr2 = 0x0102;
              r.attr3[0] = 3;
              r.attr4[0] = 4;
            }),
        example<eswitching_info>("SwitchingOptionsOfBothArmsAndOfNone",
                                 {.tagged = "01000000 08000000 01000000 00000000 "
                                            "02000000 18000000  00000000 0c000000 00000000  01000000 02000000 05000000 "
                                            "02000000 1c000000  00000000 10000000 01000000 "
                                            "                   01000000 08000000 06000000 00000000 "
                                            "02000000 0c000000  00000000 00000000 07000000",
                                  .fixed = "01000000 00000000 03000000 "
                                           "00000000 04000000 00000000  05000000 "
                                           "00000000 08000000 01000000  06000000 00000000 "
                                           "00000000 00000000 07000000"},
                                 [](auto& r) {
                                   r.esw_info_1 = 1;
                                   auto* options = make_list(r.esw_options, r.esw_options_count, 3);
                                   options[0].esw_opt_type = ESWITCHING_OPTIONS_SVLAN_INFO;
                                   options[0].svlan_info.svlan = 5;
                                   options[1].esw_opt_type = ESWITCHING_OPTIONS_IFF_FLAGS_INFO;
                                   options[1].iff_flags_info.iff_flags = 6;
                                   options[2].esw_opt_type = 7;
                                 }),
        example<bfd_aggr_options>("BfdOptionsWithThreeStrings",
                                  {.fixed = "00000000 00000000 00000000 00000000 00000000 "
                                            "0000 0000 05000000 a1a2a3a4a5 000000  0000 0000 02000000 b1b2 0000 "
                                            "0b 0c 0000 03000000 c1c2c3 00",
                                   .tagged_size = 184 + 8 + 4 + 4},
                                  [](auto& r) {
                                    auto& first = r.bfd_aggr_opt_9;
                                    auto& second = r.bfd_aggr_opt_10;
                                    set_list(first.blob_opt_2, first.blob_opt_2_len, {0xa1, 0xa2, 0xa3, 0xa4, 0xa5});
                                    set_list(second.blob_opt_2, second.blob_opt_2_len, {0xb1, 0xb2});
                                    r.bfd_aggr_opt_11 = 11;
                                    r.bfd_aggr_opt_12 = 12;
                                    set_list(r.bfd_aggr_opt_13, r.bfd_aggr_opt_13_len, {0xc1, 0xc2, 0xc3});
                                  }),
    });

}  // namespace
}  // namespace test
