// Known encodings of the firewall, DDoS, sampling and analyzer records.
#include "codecs/firewall.h"

#include "codec/example.h"
#include "codecs/analyzer.h"
#include "codecs/ddos.h"
#include "codecs/firewall_bind.h"
#include "codecs/firewall_config.h"
#include "codecs/firewall_table.h"
#include "codecs/sampling.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "Firewall",
    {
        example<dfw_msg>("MessageWithFiveDataBytes",
                         {.fixed = "00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                                   "1c000000 0100000002000000 03000000 04000000 05000000 06000000 "
                                   "05000000 a1a2a3a4a5 000000 0700000008000000"},
                         [](auto& r) {
                           r.af = 28;
                           r.lead_value = 0x200000001;
                           r.fulllen = 3;
                           r.offset = 4;
                           r.idx = 5;
                           r.field_7 = 6;
                           set_list(r.data, r.data_len, {0xa1, 0xa2, 0xa3, 0xa4, 0xa5});
                           r.tail_value = 0x800000007;
                         }),
        example<dfw_apply_info>(
            "TwoBindings",
            {.fixed = "02000000  81000000 04030201 05000000  02000000 06000000 07000000", .tagged_size = 88},
            [](auto& r) {
              set_list(
                  r.binds, r.num_binds,
                  {{KMLIB_DFW_BIND_OUTPUT | KMLIB_DFW_BIND_FILTER, 0x01020304, 5}, {KMLIB_DFW_BIND_POLICER, 6, 7}});
            }),
        example<_dfw_filter_term>("TermAndItsKeyHaveLongElementHeaders",
                                  {.tagged = "[00000002][00000018]  [00000001][00000004][00000009] "
                                             "                      [00000002][00000002] 7400 0000 "
                                             "[00000003][00000004] [00000001] "
                                             "[00000005][00000000] "
                                             "[00000006][00000010] ab000000 00000000 00000000 00000000 "
                                             "[00000007][00000001] 02 000000 "
                                             "[00000008][00000001] cd 000000"},
                                  [](auto& r) {
                                    r.key.filter_index = 9;
                                    set_list(r.key.term_name, r.key.term_name_len, {'t', '\0'});
                                    r.field_3 = 1;
                                    r.hash[0] = 0xab;
                                    r.field_7 = 2;
                                    set_list(r.data, r.data_len, {0xcd});
                                  }),
        // More in all than one compact element could hold.
        example<_dfw_msg_tunnel>("TunnelTableSendsEverySlot", {.tagged_size = 156 + 1024 * 80},
                                 [](auto& r) { r.num_entries = 1; }),
        example<ddos_protocol_params>("ProtocolWithTwoFpcs", {.tagged_size = 380 + 2 * 108, .fixed_size = 160 + 2 * 28},
                                      [](auto& r) { make_list(r.fpc_params, r.fpc_params_count, 2); }),
        example<sample_collector_params>("CollectorByteFollowsItsStringDirectly",
                                         {.fixed = "01000000 0200 0300 09 0a 0000 03000000 a1a2a3 05 "
                                                   "06000000 00000000 00000000 00000000 07 000000 00000000"},
                                         [](auto& r) {
                                           r.field_1 = 1;
                                           r.field_2 = 2;
                                           r.field_3 = 3;
                                           r.field_9 = 9;
                                           r.field_10 = 10;
                                           set_list(r.field_4, r.field_4_len, {0xa1, 0xa2, 0xa3});
                                           r.field_5 = 5;
                                           r.field_6[0] = 6;
                                           r.field_7 = 7;
                                         }),
        example<sample_msg>("SamplingOfThreeIngressVlans", {.fixed_size = 248},
                            [](auto& r) { make_list(r.ingr_vlan, r.num_ingr_vlan, 3); }),
        example<sample_params_erspan_addr>("ErspanAddresses",
                                           {.tagged = "01000000 04000000 0100000a  02000000 04000000 0200000a"},
                                           [](auto& r) {
                                             r = {0x0a000001, 0x0a000002};
                                           }),
        example<analyzer_msg>("AnalyzerWithAName", {.fixed_size = 112 + 8},
                              [](auto& r) { make_list(r.an_name, r.an_name_len, 5); }),
    });

}  // namespace
}  // namespace test
