// Known encodings of the media options and the ATM messages.
#include "codec/example.h"
#include "codecs/atm.h"
#include "codecs/atm_stats.h"
#include "codecs/media_atm.h"
#include "codecs/media_fc.h"
#include "codecs/media_otn.h"
#include "codecs/media_sonet.h"
#include "codecs/option.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "Media",
    {
        example<if_pfe_trig>("SonetTrigger", {.fixed = "2726 2928 2b2a 0000"},
                             [](auto& r) {
                               r = {0x2627, 0x2829, 0x2a2b};
                             }),
        example<rts_msg_info>("SonetOptionsByPointer", {.tagged_size = 1628, .fixed_size = 332},
                              [](auto& r) {
                                r.rmi_code = RMI_IF_PFE_SONET_OPTIONS;
                                make(r.rmi_arm.if_pfe_sonet_options);
                              }),
        example<rts_msg_info>("TandemConnectionsUnderTheirSecondCode", {.tagged_size = 5664, .fixed_size = 12 + 1228},
                              [](auto& r) {
                                r.rmi_code = RMI_IF_PFE_OTN_TCM_OPTIONS_16B;
                                make(r.rmi_arm.if_pfe_otn_tcm_options);
                              }),
        example<if_pfe_fc_options>("FibreChannelPort", {.fixed = "07 00 0201"},
                                   [](auto& r) {
                                     r = {7, 0x0102};
                                   }),
        example<aos_ioctl_data>("ThreeVirtualPaths", {.tagged_size = 144, .fixed_size = 8 + 3 * 4},
                                [](auto& r) { make_list(r.vpi_entries, r.vpi_entries_count, 3); }),
        // An item takes 48 bytes in memory, of which the last four are padding.
        example<ifvc_msg>("CircuitStatisticsTravelWithoutTheirPadding", {.fixed_size = 184 + 2 * 44},
                          [](auto& r) { make_list(r.ifvc_vcstats_1, r.ifvc_vcstats_1_count, 2); }),
    });

}  // namespace
}  // namespace test
