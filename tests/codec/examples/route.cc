// Known encodings of routes, route tables, their options and AS paths.
#include "codec/example.h"

#include "codecs/aspath.h"
#include "codecs/route.h"
#include "codecs/route_opaque.h"
#include "codecs/route_option.h"
#include "codecs/route_table_option.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "Route",
    {
        example<rt_msg>("EachRpfEntryIsAnElement", {.tagged_size = 740, .fixed_size = 204},
                        [](auto& r) {
                          set_list(r.rt_rpf_list, r.rt_rpf_list_count, {{1}, {2}});
                        }),
        example<rt_cos_uinfo>("TwoRewrites",
                              {.fixed = "01 00 0200 0300 0000 02000000  0400 05 06  0700 08 09", .tagged_size = 124},
                              [](auto& r) {
                                r = {1, 2, 3};
                                set_list(r.rcu_rewrites, r.rcu_rewrites_count, {{4, 5, 6}, {7, 8, 9}});
                              }),
        example<rttable_tlvs>(
            "SecondAddressChoiceKeepsItsNumber",
            {.fixed = "00000000 14000000 20000000 0a000001 00000000 00000000 00000000 02 000000", .tagged_size = 48},
            [](auto& r) {
              r.choice = RTTABLE_TLV_ADDRESS2;
              r.address = {{10, 0, 0, 1}, 2};
            }),
        example<rt_opaque_info>("DeviceRouteBlock", {.tagged_size = 5840, .fixed_size = 5552},
                                [](auto& r) {
                                  r.choice = RT_OPAQUE_DEVRT;
                                  make(r.devrt);
                                }),
        example<l2al_rtinfo>("DeclarationOrderNotTagOrder",
                             {.tagged = "[0001][0004] [00000001]  [0002][0002] [0002] 0000  [0007][0004] [00000007] "
                                        "[0004][0002] [0004] 0000  [0005][0001] 05 000000  [0006][0004] [00000006] "
                                        "[0008][0002] [0008] 0000  [0009][0004] [00000009]"},
                             [](auto& r) { r = {1, 2, 7, 4, 5, 6, 8, 9}; }),
        example<rt_tlv_ifaddr>("AddressUnderTagZero",
                               {.tagged = "00000000 06000000 010203040506 0000", .fixed = "06000000 010203040506 0000"},
                               [](auto& r) {
                                 set_list(r.value, r.value_len, {1, 2, 3, 4, 5, 6});
                               }),
        example<rt_tlv_p2mp_nbr_info>("NeighbourIsANestedIndex",
                                      {.tagged = "01000000 0c000000 01000000 04000000 05000000"},
                                      [](auto& r) { r.value.idx_value = 5; }),
        example<rr_as_seg_idl>("SegmentValuesShareOneElement",
                               {.tagged = "01000000 02000000 0200 0000  02000000 08000000 64000000 c8000000",
                                .fixed = "0200 0000 02000000 64000000 c8000000"},
                               [](auto& r) {
                                 r.field1 = 2;
                                 set_list(r.values, r.values_count, {100, 200});
                               }),
        example<aspath_record>("ChoiceWithoutArm", {.tagged = "00000000 00000000 07000000"},
                               [](auto& r) { r.choice = 7; }),
    });

}  // namespace
}  // namespace test
