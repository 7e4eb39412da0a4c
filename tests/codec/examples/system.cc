// Known encodings of the system's own messages and of their options.
#include "codec/example.h"
#include "codecs/actor.h"
#include "codecs/commit_relay.h"
#include "codecs/ksync.h"
#include "codecs/mgroup.h"
#include "codecs/notify.h"
#include "codecs/opaque.h"
#include "codecs/pktinject.h"
#include "codecs/resolve.h"
#include "codecs/sysconf.h"

#define EMPTY_HEADER "00000000 00000000 00000000 00000000 00000000 00000000 00000000  "

namespace test {
namespace {

const bool kAdded = add_examples(
    "System",
    {
        example<rts_sysconf_msg>("ConfigurationWithLists",
                                 {.fixed = EMPTY_HEADER
                                  "0200000000000000 03000000 0400000000000000 05000000 00000000 00000000 08000000 "
                                  "090000000009 0000 0a000000 0d000000  02000000 0b000000 1b000000  00000000  00000000 "
                                  "01000000 0f000000  1000000000000000",
                                  .tagged_size = 128 + 196 + 3 * 4},
                                 [](auto& r) {
                                   r = {{}, 2, 3, {4}, 5, 0, 0, 8, {{9, 0, 0, 0, 0, 9}}, 10, 13};
                                   set_list(r.sc_list11, r.sc_list11_count, {0x0b, 0x1b});
                                   set_list(r.sc_list15, r.sc_list15_count, {15});
                                   r.sc_value16 = 16;
                                 }),
        example<rts_marker_msg>("MarkerAlignsItsLastValueToFour",
                                {.fixed = EMPTY_HEADER "0807060504030201 03000000 04000000 02 000000 0600000000000000"},
                                [](auto& r) { r = {{}, 0x0102030405060708, 3, 4, KMLIB_MARKER_FLAG_RRM, 6}; }),
        example<mgr_msg>("GroupAddressIsFollowedDirectlyByAByte",
                         {.fixed = EMPTY_HEADER "02 27 0400 08000000 05000000 09 00 2800 05000000 e001020304 0a 0000",
                          .tagged_size = 128 + 120 + 8},
                         [](auto& r) {
                           r = {{}, 2, 39, 4, {8}, {5}, 9, 40};
                           set_list(r.mgr_group, r.mgr_group_len, {0xe0, 1, 2, 3, 4});
                           r.mgr_value10 = 10;
                         }),
        example<res_msg_evo>(
            "ResolveWithPrefix",
            {.fixed = EMPTY_HEADER "02 1c 0000 04000000 05000000 06000000  0800 0000 01000000 0a 000000  0700 0000",
             .tagged_size = 128 + 104 + 24},
            [](auto& r) {
              r = {{}, 2, 28, {4}, {5}, {6}, {8}, 7};
              set_list(r.res_prefix.pfx_addr, r.res_prefix.pfx_addr_len, {10});
            }),
        example<pktinject_msg>("PacketAndDataAreEachFilledUp",
                               {.fixed = EMPTY_HEADER "02 000000 05000000 0102030405 000000 01000000 06 000000",
                                .tagged_size = 128 + 28 + 8 + 4},
                               [](auto& r) {
                                 r.pi_proto = 2;
                                 set_list(r.pi_pkt, r.pi_plen, {1, 2, 3, 4, 5});
                                 set_list(r.pi_data, r.pi_dlen, {6});
                               }),
        example<rts_pktinject_tx_params>(
            "OptionalBytes", {.fixed = "01 02 0000 03000000 04 000000 05000000", .tagged_size = 36 + 2 * 12},
            [](auto& r) {
              r = {1, nullptr, 3, nullptr, 5};
              make(r.tx_opt2) = 2;
              make(r.tx_opt4) = 4;
            }),
        example<rts_commit_relay_conn_tlv>(
            "RelayConnectionWithAMember",
            {.fixed = "01000000 07000000 01000000 01000000 02000000 03000000 0400 0000  08000000 09000000",
             .tagged_size = 8 + 12 + 56 + 24},
            [](auto& r) {
              relay_conn_info& connection = *make_list(r.relay_conns, r.relay_conns_count, 1);
              connection.rc_conn_id = 7;
              set_list(connection.rc_members, connection.rc_members_count, {{1, 2, 3, 4}});
              r.relay_value2 = 8;
              r.relay_value3 = 9;
            }),
        example<peer_conn_info>("ConnectionWithTwoPeers", {.tagged_size = 100, .fixed_size = 8 + 2 * 12},
                                [](auto& r) { make_list(r.pc_peers, r.pc_peers_count, 2); }),
        example<notify_msg_type_index>(
            "NotificationWithAnEmptyList",
            {.tagged = "00000000 00000000 02000000", .fixed = "00000000 04000000 02000000 00000000"},
            [](auto& r) { r.nti_type = NTI_NH_SID_CHANGE; }),
        example<notify_msg_type_index>(
            "NotificationOfTwoNextHops",
            {.fixed = "00000000 14000000 02000000  02000000 01000000 02000000 03000000 04000000",
             .tagged_size = 12 + 2 * 40},
            [](auto& r) {
              r.nti_type = NTI_NH_SID_CHANGE;
              set_list(r.nti_nh_sid_change.nsd_entries, r.nti_nh_sid_change.nsd_entries_count, {{{1}, 2}, {{3}, 4}});
            }),
        example<notify_nh_keyid_content>(
            "KeyIdEntry", {.fixed = "01000000 01000000 02 000000 03000000 04000000 05000000", .tagged_size = 64 + 4},
            [](auto& r) {
              r = {{1}, nullptr, 0, 3, 4, 5};
              set_list(r.nkc_data2, r.nkc_data2_len, {2});
            }),
        example<opaquetlv_block>("TypedBlock",
                                 {.fixed = "01000000 0b00 0200 05000000 0102030405 000000", .tagged_size = 8 + 32 + 8},
                                 [](auto& r) {
                                   rts_opaque_info& item = *make_list(r.otb_items, r.otb_items_count, 1) = {11, 2};
                                   set_list(item.roi_data, item.roi_data_len, {1, 2, 3, 4, 5});
                                 }),
        example<actor_cntl_msg_hdr>("BitFieldsTakeAByteEach", {.fixed = "01 00 0200 7f 01 0000 05000000"},
                                    [](auto& r) {
                                      r = {1, 2, {0xff000000}, 5};
                                    }),
    });

}  // namespace
}  // namespace test
