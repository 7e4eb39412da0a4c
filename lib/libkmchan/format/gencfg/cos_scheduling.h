// The class-of-service payloads that describe scheduling and shaping. `kind` is the name of the minor type.
#pragma once

#include "codecs/cos_l2tp.h"
#include "codecs/cos_sched_policy.h"
#include "codecs/cos_scheduler.h"
#include "codecs/cos_tc_profile.h"
#include "format/line.h"

namespace kmchan::format {

void print_cos(Line line, const char* kind, const cos_scheduler_map_def& map);
void print_cos(Line line, const char* kind, const cos_l2tp_tc_profile_map& profile);
void print_cos(Line line, const char* kind, const cos_iflset_tc_profile_map& profile);
void print_cos(Line line, const char* kind, const cos_sched_policy_msg_inline& policy);
void print_cos(Line line, const char* kind, const cos_ifl_tcp_msg& profile);

}  // namespace kmchan::format
