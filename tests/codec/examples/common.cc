// Known encodings of the shared values, the header, the envelope and the options.
#include "codecs/common.h"

#include "codec/example.h"
#include "codecs/af_options.h"
#include "codecs/cos_sched_common.h"
#include "codecs/envelope.h"
#include "codecs/firewall_config.h"
#include "codecs/header.h"
#include "codecs/option.h"
#include "codecs/route_opaque.h"
#include "codecs/sockaddr.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "Common",
    {
        example<idl_timeval>(
            "Time", {.tagged = "01000000 04000000 01000000  02000000 04000000 02000000", .fixed = "01000000 02000000"},
            [](auto& r) {
              r = {1, 2};
            }),
        example<idl_ether_addr>("EthernetAddress",
                                {.tagged = "01000000 06000000 001122334455 0000", .fixed = "001122334455 0000"},
                                [](auto& r) {
                                  r = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
                                }),
        example<in_addr_idl>("InternetAddressTravelsReversed",
                             {.tagged = "01000000 04000000 0201a8c0", .fixed = "0201a8c0"},
                             [](auto& r) { r.s_addr = 0xc0a80102; }),
        example<vnode_ppfeid>("NarrowInteger", {.fixed = "3412 0000"}, [](auto& r) { r.vnode_ppfe_id = 0x1234; }),
        example<prefix>("Prefix", {.tagged = "01000000 02000000 1800 0000  02000000 04000000 c0a80100"},
                        [](auto& r) {
                          r.pfx_plen = 24;
                          set_list(r.pfx_addr, r.pfx_addr_len, {0xc0, 0xa8, 0x01, 0x00});
                        }),
        example<prefix>("PrefixOfThreeBytes", {.fixed = "1800 0000 03000000 c0a801 00"},
                        [](auto& r) {
                          r.pfx_plen = 24;
                          set_list(r.pfx_addr, r.pfx_addr_len, {0xc0, 0xa8, 0x01});
                        }),
        example<prefix>("PrefixWithoutBytes", {.tagged = "01000000 02000000 1800 0000  02000000 00000000"},
                        [](auto& r) { r.pfx_plen = 24; }),
        example<cos_element_index>(
            "CompactDialect",
            {.tagged =
                 "[0001][0004] [00000001]  [0004][0004] [00000002]  [0002][0002] [0003] 0000  [0003][0004] [00000004]"},
            [](auto& r) {
              r = {1, 2, 3, 4};
            }),
        example<_dfw_filter_term_key_idl>(
            "NativeDialect", {.tagged = "[00000001] [00000004] [00000007]  [00000002] [00000002] aabb 0000"},
            [](auto& r) {
              r.filter_index = 7;
              set_list(r.term_name, r.term_name_len, {'\xaa', '\xbb'});
            }),
        example<af_fixup>("FamilyIsTranslatedOnlyWhenTagged",
                          {.tagged = "01000000 01000000 25000000", .fixed = "27000000"},
                          [](auto& r) { r.afx_family = 39; }),
        example<rts_hdr>(
            "Header",
            {.tagged = "01000000 04000000 00000000  02000000 01000000 6a000000  03000000 01000000 05000000 "
                       "04000000 01000000 04000000  05000000 01000000 00000000  06000000 04000000 a0000000 "
                       "07000000 04000000 07000000  08000000 04000000 00000000  09000000 02000000 a0000000 "
                       "0a000000 01000000 00000000",
             .fixed = "00000000 6a 05 04 00 a0000000 07000000 00000000 a000 00 00 00000000"},
            [](auto& r) { r = {0, 'j', 5, 4, 0, 160, 7, 0, 160}; }),
        example<rts_msg>("EnvelopeOfATypeWithoutBody",
                         {.tagged = "11500000 00000000 09000000", .fixed = "22500000 00000000 09000000"},
                         [](auto& r) {
                           r.rtsm_type = 9;
                           make(r.rts_base);
                         }),
        example<rts_msg_info>("WideIntegerOption",
                              {.tagged = "00000000 0c000000 04000002  01000000 04000000 05000000",
                               .fixed = "00000000 04000000 04000002 05000000"},
                              [](auto& r) {
                                r.rmi_code = RMI_IFLIDX_FIXUP;
                                r.rmi_arm.iflidx_fixup = 5;
                              }),
        example<rts_msg_info>("NarrowIntegerOption",
                              {.tagged = "00000000 0c000000 d0000000  01000000 02000000 3412 0000",
                               .fixed = "00000000 04000000 d0000000 3412 0000"},
                              [](auto& r) {
                                r.rmi_code = RMI_MESH_GROUP_ID;
                                r.rmi_arm.mesh_group_id = 0x1234;
                              }),
        example<sockaddr_idl_int>("RawSocketAddress",
                                  {.tagged = "00000000 0c000000 00000000  01000000 04000000 aabbccdd"},
                                  [](auto& r) {
                                    set_list(r.sai_gen.isg_bytes, r.sai_gen.isg_len, {0xaa, 0xbb, 0xcc, 0xdd});
                                  }),
        example<rt_opaque_info>("UnionInHostOrder",
                                {.tagged = "00000000 [00000008] [00000014]  [0001][0004] [00000007]",
                                 .fixed = "00000000 [00000004] [00000014] [00000007]"},
                                [](auto& r) {
                                  r.choice = RT_OPAQUE_COOKIE;
                                  make(r.cookie).value = 7;
                                }),
        example<weighted_vc_port>("NestedRecordKeepsItsByteOrder", {.fixed = "01 02 [0003] 12000000 [00000005]"},
                                  [](auto& r) {
                                    r = {1, 2, 3, {0x12}, 5};
                                  }),
    });

}  // namespace
}  // namespace test
