// Known encodings of the generic configuration message, the blobs of the services, and the encapsulation options.
#include "codec/example.h"
#include "codecs/agentd.h"
#include "codecs/analytics.h"
#include "codecs/dhcp.h"
#include "codecs/evpn.h"
#include "codecs/gencfg.h"
#include "codecs/macsec.h"
#include "codecs/mcast_filter.h"
#include "codecs/service_blobs.h"
#include "codecs/tunnel.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "Services",
    {
        example<gencfg_depinfo>("Dependency", {.fixed = "01 02 0300 0400 0000 8877665544332211 03000000 aabbcc 00"},
                                [](auto& r) {
                                  r.field1 = 1;
                                  r.field2 = 2;
                                  r.field3 = 3;
                                  r.field4 = 4;
                                  r.field5 = 0x1122334455667788;
                                  set_list(r.data, r.data_len, {0xaa, 0xbb, 0xcc});
                                }),
        example<gencfg_peerinfo>("PeerByDevice", {.fixed = "0100 10 00  00000000 04000000 01000000  0700 0000"},
                                 [](auto& r) {
                                   r.field1 = 1;
                                   r.peer_type = KMLIB_GENCFG_PEER_SLOT;
                                   r.peer_index.choice = GENCFG_PEER_INDEX_IFD;
                                   r.peer_index.type_ifd.index = 7;
                                 }),
        example<rsvd_idx>("ReservedIndexesComeLast",
                          {.tagged = "[0002][0001] 02 000000  [0003][0001] 03 000000  [0001][0004] [00000009]"},
                          [](auto& r) {
                            r.field2 = 2;
                            r.field3 = 3;
                            set_list(r.idx, r.idx_count, {9});
                          }),
        example<an_ipc_msg>("AnalyticsMessageWithoutAnArm",
                            {.tagged = "[00005011] [00000000] [00000006]", .fixed = "[00005011] [00000000] [00000006]"},
                            [](auto& r) { r.choice = 6; }),
        example<an_ipc_msg>("AnalyticsQueueReport",
                            {.fixed = "[00005011] [00000018] [00000004]  [00000001] [00000002] [00000003] "
                                      "[00000001] [0004] 0000 [00000005]"},
                            [](auto& r) {
                              r.choice = AN_IPC_QSTATS;
                              r.qstats_msg.timestamp = {1, 2};
                              r.qstats_msg.field2 = 3;
                              set_list(r.qstats_msg.ports, r.qstats_msg.ports_count, {{4, 5}});
                            }),
        example<an_vxlan_port_msg_s>(
            "OddNumberOfPorts",
            {.tagged = "[0001][0006] [0001][0002][12b5] 0000", .fixed = "[00000003] [0001][0002][12b5] 0000"},
            [](auto& r) {
              set_list(r.ports, r.ports_count, {1, 2, 4789});
            }),
        example<agentd_msg_sensor_cfg>("SensorWithTwoServers", {.fixed_size = 1764 + 2 * 152},
                                       [](auto& r) { make_list(r.field23, r.field23_count, 2); }),
        example<gencfg_interface_macsec>(
            "SecureAssociationWithTagsOutOfOrder",
            {.tagged = "[0001][0002] [0081] 0000  [0002][0004] 00000000  [0009][0004] [00000099] "
                       "[0004][0008] 44000000 00000000  [0003][0002] [0033] 0000  [0005][0001] 00 000000 "
                       "[0006][0001] 02 000000 "
                       "[0007][0020] 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                       "[0008][0001] 00 000000  [000a][0010] 00000000 00000000 00000000 00000000 "
                       "[000b][0004] bb000000  [000c][000c] cc000000 00000000 00000000"},
            [](auto& r) {
              r.ifd_index = 0x81;
              r.next_pn = 0x99;
              r.sci[0] = 0x44;
              r.field3 = 0x33;
              r.an = 2;
              r.ssci[0] = 0xbb;
              r.salt[0] = 0xcc;
            }),
        example<xdhcp_mac_list>("MacListWithItemsOfSixBytes",
                                {.tagged = "[0001][0003] 616263 00  [0002][000c] [0001][0006] 010203040506 0000 "
                                           "[0002][000c] [0001][0006] 0708090a0b0c 0000"},
                                [](auto& r) {
                                  set_list(r.name, r.name_len, {'a', 'b', 'c'});
                                  set_list(r.macs, r.macs_count, {{{1, 2, 3, 4, 5, 6}}, {{7, 8, 9, 10, 11, 12}}});
                                }),
        example<mcf_src_mod_filter_data>("FilterListUnderTagTwo",
                                         {.tagged = "[0002][000c] [00000005] [00000007] [00000009]",
                                          .fixed = "[00000003] [00000005] [00000007] [00000009]"},
                                         [](auto& r) {
                                           set_list(r.iflidx, r.iflidx_count, {5, 7, 9});
                                         }),
        example<rpd_evpn_etree_leaf_gencfg>(
            "EtreeLeaf",
            {.tagged = "[0001][0002] [0001] 0000  [0002][0002] [0000] 0000  [0003][0004] [0000012c]",
             .fixed = "[0001] [0000] [0000012c]"},
            [](auto& r) { r = {.version = 1, .lsys_id = 0, .label = 300}; }),
        example<ud_cw_tlvs>("ConfigurationAndStatus", {.tagged_size = 76, .fixed_size = 40},
                            [](auto& r) { make_list(r.options, r.options_count, 2)[1].choice = UD_CW_OPTION_STATUS; }),
        example<ud_options>("EncapsulationOptionsWithAnUnknownOne",
                            {.tagged = "01000000 18000000  00000000 0c000000 01000000  01000000 02000000 efbe 0000 "
                                       "01000000 34000000  00000000 28000000 02000000  01000000 01000000 11 000000 "
                                       "02000000 01000000 22 000000  03000000 05000000 0102030405 000000 "
                                       "01000000 0c000000  00000000 00000000 07000000"},
                            [](auto& r) {
                              auto* items = make_list(r.options, r.options_count, 3);
                              items[0].choice = UD_OPTION_CAPABILITIES;
                              items[0].capabilities.capabilities = 0xbeef;
                              items[1].choice = UD_OPTION_ENCAP_TLV;
                              auto& element = items[1].encap_tlv;
                              element.field1 = 0x11;
                              element.field2 = 0x22;
                              set_list(element.data, element.data_len, {1, 2, 3, 4, 5});
                              items[2].choice = 7;
                            }),
    });

}  // namespace
}  // namespace test
