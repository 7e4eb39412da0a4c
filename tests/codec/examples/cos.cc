// Known encodings of class-of-service payloads and statistics.
#include "codec/example.h"
#include "codecs/cos_classifier.h"
#include "codecs/cos_fragmap.h"
#include "codecs/cos_l2tp.h"
#include "codecs/cos_misc.h"
#include "codecs/cos_policy_map.h"
#include "codecs/cos_sched_common.h"
#include "codecs/cos_sched_policy.h"
#include "codecs/cos_scheduler.h"
#include "codecs/cos_stats.h"

namespace test {
namespace {

const bool kAdded = add_examples(
    "Cos",
    {
        example<cos_parent_info>(
            "ParentWithTagsOutOfOrder",
            {.tagged =
                 "[0001][0004] [00000002]  [0002][0020] "
                 "[0001][0004] [00000011]  [0004][0004] [00000044]  [0002][0002] [0022] 0000  [0003][0004] [00000033]",
             .fixed = "[00000002] [00000011] [00000044] [0022] 0000 [00000033]"},
            [](auto& r) {
              r.parent_type = KMLIB_COS_PARENT_IFD;
              r.parent_index = {.ifl = 0x11, .field_4 = 0x44, .ifd = 0x22, .iflset = 0x33};
            }),
        example<cos_shaper_info>(
            "ShaperCarriesAnImage",
            {.tagged = "[0008][0014] [1122334455667788] [00000002] [00000003] 04 05 0000  [0009][0004] [00000009]",
             .fixed = "[1122334455667788] [00000002] [00000003] 04 05 0000 [00000009]"},
            [](auto& r) {
              r = {{0x1122334455667788, 2, 3, 4, 5}, 9};
            }),
        example<sched_policy>(
            "QueuePolicyCarriesAnArrayOfImages",
            {.tagged = "[0010][0020] [0000000000000001] 00000000 00000000 [00000004] 00000000 0000 00 00 08 00 00 02 "
                       "[0015][0008] 01 02 [0003] 04 000000 "
                       "[000f][0010] [0001][0002] 00000000 00000000 [0007][0008] "
                       "[001c][0002] 00000000  [0016][0001] 16000000  [0017][0001] 00000000  [0018][0001] 00000000 "
                       "[0019][0001] 00000000  [001d][0001] 00000000  [001e][0001] 00000000  [001f][0001] 00000000 "
                       "[001a][0004] [0000001a]  [001b][0004] 00000000"},
            [](auto& r) {
              r.policy.shaping_rate = 1;
              r.policy.transmit_rate = 4;
              r.policy.priority = 8;
              r.policy.shaping_type = 2;
              r.excess = {1, 2, 3, 4};
              r.drop_profiles[0] = {{1, 2}};
              r.drop_profiles[3] = {{7, 8}};
              r.avg_const = 0x16;
              r.shaping_burst = 0x1a;
            }),
        example<cos_msg_l2tp_cfg_nack>(
            "L2tpRefusal",
            {.tagged = "[0001][0010] [0001][0002] [0102] 0000 [0002][0002] [0304] 0000 "
                       "[0002][0004] [05060708]  [0003][0002] [090a] 0000  [0004][0002] [0b0c] 0000",
             .fixed = "[0102] [0304] [05060708] [090a] [0b0c]"},
            [](auto& r) {
              r = {{.tunnel_id = 0x0102, .session_id = 0x0304}, 0x05060708, 0x090a, 0x0b0c};
            }),
        example<cos_msg_pm_table_msg>(
            "PolicyMapNameIsPaddedOnlyForTheNextField",
            {.fixed =
                 "[0007] 0000 [00000005] 67 6f 6c 64 00 00 [0003] [0002] [0005] [00000002] 02 2e 00 00 06 05 04 00"},
            [](auto& r) {
              r.id = 7;
              set_list(r.name, r.name_len, {'g', 'o', 'l', 'd', '\0'});
              r.field_3 = 3;
              r.num_entries = 2;
              r.field_5 = 5;
              set_list(r.entries, r.entries_count, {{2, 46, 0}, {6, 5, 4}});
            }),
        example<cos_fragmap_oiu>(
            "FragmentationMapInUse",
            {.tagged = "[0001][0002] [0007] 0000  [0003][0006] 000000000000 0000  [0002][0003] 66 6d 00 00",
             .fixed = "[0007] 000000000000 [00000003] 66 6d 00 00"},
            [](auto& r) {
              r.table_id = 7;
              set_list(r.name, r.name_len, {'f', 'm', '\0'});
            }),
        example<cos_vcg_map_msg>("IdentifiersShareOneElement",
                                 {.tagged = "[0001][0004] [00000009]  [0003][000c] [00000001] [00000002] [00000003]",
                                  .fixed = "[00000009] [00000003] [00000001] [00000002] [00000003]"},
                                 [](auto& r) {
                                   r.vcg_id = 9;
                                   set_list(r.id_list, r.id_list_count, {1, 2, 3});
                                 }),
        example<cos_msg_class_table_update>("ClassifierSendsEverySlot", {.tagged_size = 1860, .fixed_size = 284},
                                            [](auto& r) {
                                              r.num_entries = 3;
                                              make_list(r.name, r.name_len, 5);
                                            }),
        example<cos_scheduler_map_def>("SchedulerMapOfTwoQueues", {.tagged_size = 544, .fixed_size = 192},
                                       [](auto& r) { make_list(r.queue_schedulers, r.queue_schedulers_count, 2); }),
        example<cos_sched_policy_msg_inline>("PolicyWithOneItemInEachList", {.tagged_size = 744, .fixed_size = 428},
                                             [](auto& r) {
                                               make_list(r.queue_policies, r.queue_policies_count, 1);
                                               make_list(r.ppsrs, r.ppsrs_count, 1);
                                               make_list(r.ppsrs_rem, r.ppsrs_rem_count, 1);
                                             }),
        example<rt_cos_voqstats_msg>("VoqStatisticsOfTwoQueues", {.fixed_size = 116},
                                     [](auto& r) { make_list(r.voqstats, r.voqstats_count, 2); }),
    });

}  // namespace
}  // namespace test
