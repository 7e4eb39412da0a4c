// Known encodings of next hops, their labels and their options.
#include "codec/example.h"

#include "codecs/label.h"
#include "codecs/nexthop.h"
#include "codecs/nexthop_composite.h"
#include "codecs/nexthop_index.h"
#include "codecs/nexthop_info.h"
#include "codecs/nexthop_option.h"
#include "codecs/nexthop_rpf.h"

namespace test {
namespace {

const bool kLabelAdded = add_examples(
    "Label", {
                 example<msg_tag_label>("BitFieldsTravelOneByOne",
                                        {.tagged = "01000000 01000000 04000000  02000000 01000000 04000000 "
                                                   "03000000 04000000 43420100  04000000 01000000 02000000 "
                                                   "05000000 01000000 04000000  06000000 01000000 08000000",
                                         .fixed = "04 04 0000 43420100 02 04 08 00"},
                                        [](auto& r) {
                                          r.bit_words0[0] = 0x40414243;
                                          r.bit_words0[1] = 0x44454647;
                                        }),
                 example<tagp>("BlockWithSplitFieldAndUnalignedPolicer",
                               {.fixed = "00000000 00000000 00000000 00000000 debc0a00 "
                                         "00000000 00000000 00000000 00000000 00000000 "
                                         "0000000000000000 0000000000000000 0100000000000000 0000000000000000 "
                                         "0000000000000000 0200000000000000 0000000000000000 0000000000000000"},
                               [](auto& r) {
                                 r.tag.bit_words0[2] = 0x00000abc;
                                 r.tag.bit_words0[3] = 0xde000000;
                                 r.policers[2].field1 = 1;
                                 r.policers[5].field1 = 2;
                               }),
                 example<msg_tagp>("OperationWithNegativeOffsetAndPackedPolicers",
                                   {.fixed = "00000000 00000000 00000000 00000000 00000000 01 ff 0000 "
                                             "02000000 01000000 00 00 02 00 03000000 04 00 00 00"},
                                   [](auto& r) {
                                     r.tag.mti_opcode = 1;
                                     r.tag.mti_offset = -1;
                                     set_list(r.policers, r.policer_count, {{1, 0, 0, 2}, {3, 4, 0, 0}});
                                   }),
             });

const bool kNexthopInfoAdded = add_examples(
    "NexthopInfo",
    {
        example<rnh_info>("ServiceBytes", {.fixed = "00000000 08000000 05000000 03000000 aa bb cc 00"},
                          [](auto& r) {
                            r.choice = RNH_INFO_SERVICE;
                            set_list(r.generic.gen_data, r.generic.gen_data_len, {0xaa, 0xbb, 0xcc});
                          }),
        example<rnh_info>("ChoiceWithoutArm",
                          {.tagged = "00000000 00000000 0e000000", .fixed = "00000000 00000000 0e000000"},
                          [](auto& r) { r.choice = 14; }),
        example<rnh_info>("IndexListByPointer", {.fixed = "00000000 0c000000 0a000000 02000000 01000000 02000000"},
                          [](auto& r) {
                            r.choice = RNH_INFO_NHIDX;
                            auto& list = make(r.nhidx);
                            set_list(list.nh_idx_list, list.nh_idx_list_count, {{1}, {2}});
                          }),
        example<rnh_info>("SmallParameters", {.fixed = "00000000 04000000 02000000 3412 56 78"},
                          [](auto& r) {
                            r.choice = RNH_INFO_RTR;
                            r.rtr = {0x1234, 0x56, 0x78};
                          }),
        example<rnh_info>("InterfacesAreIndexRecords", {.tagged_size = 72},
                          [](auto& r) {
                            r.choice = RNH_INFO_IFLIST;
                            make_list(r.iflist.ifl_list, r.iflist.ifl_list_count, 3);
                          }),
        example<vpls_psudowire_nh_info>("Pseudowire", {.fixed = "05000000 07 09 0000"},
                                        [](auto& r) {
                                          r = {{5}, 7, 9};
                                        }),
        example<mcast_rpf_element_info>("RpfElementWithBothArms",
                                        {.fixed = "07000000  00000000 08000000 01000000 64000000 c8000000 "
                                                  "0000 0000 00000000 00000000 00000000 "
                                                  "00000000 04000000 01000000 05000000  00000000 00000000 00000000"},
                                        [](auto& r) {
                                          r.ifidx = {7};
                                          r.elem_info.choice = RPF_ELEMENT_INFO_MPLS;
                                          r.elem_info.mpls = {.olbl = 100, .ilbl = 200};
                                          r.session_params.choice = SESSION_PARAMS_POLICER;
                                          r.session_params.policer.minrate = 5;
                                        }),
    });

const bool kNexthopOptionAdded = add_examples(
    "NexthopOption",
    {
        example<rnhtlv_adders>("WideIntegerLowByteFirst", {.fixed = "88 77 66 55 44 33 22 11"},
                               [](auto& r) { r.adders = 0x1122334455667788; }),
        example<rnhtlv_snp_hint>("ShortIntegerIsPadded", {.fixed = "3412 0000"}, [](auto& r) { r.snp_hint = 0x1234; }),
        example<rnhtlv_rnhindr_af>("FamilyIsTranslatedOnlyWhenTagged",
                                   {.tagged = "01000000 01000000 30 000000", .fixed = "3b 000000"},
                                   [](auto& r) { r.rnhindr_af = 59; }),
        example<rnhtlv_subnh_token_list>("IndexAfterOddBytes", {.fixed = "03000000 aa bb cc 00 09000000"},
                                         [](auto& r) {
                                           set_list(r.token_list, r.token_list_len, {0xaa, 0xbb, 0xcc});
                                           r.field2 = {9};
                                         }),
        example<nh_comp_dlnh_params_idl>(
            "OddListOfShortIntegers",
            {.tagged = "01000000 02000000 0900 0000  02000000 06000000 0100 0200 0300 0000",
             .fixed = "0900 0000 03000000 0100 0200 0300 0000"},
            [](auto& r) {
              r.dlnh_flags = 9;
              set_list(r.dlnh_list, r.dlnh_list_count, {1, 2, 3});
            }),
    });

const bool kNexthopAdded = add_examples(
    "Nexthop",
    {
        example<rnhc_msg>("Composite",
                          {.fixed = "00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                                    "0200000000000000 0300 0000 04000000 05000000 06000000 3b 00 0800 09000000 "
                                    "0a 000000 0b000000 0c 00 0d00 0e 000000 0f00000000000000"},
                          [](auto& r) { r = {{}, 2, 3, 4, 5, {6}, 59, 8, 9, 10, 11, 12, 13, 14, 15}; }),
        example<resv_msg>("ReservationOfTwoIndexes",
                          {.fixed = "22500000 14000000 01000000 2c01 05 06 07 08 0000 02000000 0a000000 14000000",
                           .tagged_size = 120},
                          [](auto& r) {
                            r.choice = RESV_MSG_NHIDX;
                            auto& request = make(r.nhidx);
                            request.hdr = {300, 5, 6};
                            request.field2 = 7;
                            request.field3 = 8;
                            set_list(request.indices, request.indices_count, {{10}, {20}});
                          }),
        example<resv_msg>("ReservationWithoutArm",
                          {.tagged = "11500000 00000000 05000000", .fixed = "22500000 00000000 05000000"},
                          [](auto& r) { r.choice = 5; }),
    });

}  // namespace
}  // namespace test
