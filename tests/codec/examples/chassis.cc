// Known encodings of the chassis, satellite and statistics records.
#include "codecs/chassis.h"

#include "codec/example.h"
#include "codecs/pfe_down_map.h"
#include "codecs/satellite.h"
#include "codecs/sysstats.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "Chassis", {
                   example<pfe_capab_data>("CapabilitiesLeaveOutTagThree",
                                           {.tagged = "01000000 01000000 01000000  02000000 01000000 02000000 "
                                                      "04000000 04000000 0d0c0b0a  05000000 04000000 05000000",
                                            .fixed = "01 02 0000 0d0c0b0a 05000000"},
                                           [](auto& r) {
                                             r = {1, 2, 0x0a0b0c0d, 5};
                                           }),
                   example<ep_interface>("SatelliteSlotWithOneInterface",
                                         {.fixed = "[0064] 0000 [00000001] "
                                                   "[00000001] [00000002] [00000003] 040000000000 [0005] [0007] 06 00",
                                          .tagged_size = 8 + 64},
                                         [](auto& r) {
                                           r.slot = 100;
                                           set_list(r.interfaces, r.interfaces_count, {{1, 2, 3, {4}, 5, 7, 6}});
                                         }),
                   example<pfe_dwn_map_msg_idl>("DownMapRequest", {.tagged_size = 524, .fixed_size = 156},
                                                [](auto& r) {
                                                  r.payload.choice = PFE_DWN_MAP_PAYLOAD_REQUEST;
                                                  auto& request = r.payload.request;
                                                  request.addr_1.choice = PFE_DWN_MAP_IP_ADDR_IPV4;
                                                  request.addr_2.choice = PFE_DWN_MAP_IP_ADDR_IPV6;
                                                  make_list(request.ipc_tags, request.ipc_tags_count, 2);
                                                  make_list(request.data, request.data_len, 5);
                                                }),
                   example<pfe_dwn_map_msg_idl>("DownMapResponse", {.tagged_size = 248, .fixed_size = 92},
                                                [](auto& r) {
                                                  r.payload.choice = PFE_DWN_MAP_PAYLOAD_RESPONSE;
                                                  auto& response = r.payload.response;
                                                  make_list(response.values, response.values_count, 3);
                                                  make_list(response.data, response.data_len, 5);
                                                }),
                   example<stats_id_grp_gencfg>("StatisticsGroupOfTwoEntries",
                                                {.tagged = "[0001][0010] [0102030405060708] [0000000000000009]",
                                                 .fixed = "[00000002] [0102030405060708] [0000000000000009]"},
                                                [](auto& r) {
                                                  set_list(r.entries, r.entries_count, {0x0102030405060708, 9});
                                                }),
               });

}  // namespace
}  // namespace test
