// What the options of devices, logical interfaces and families have in common.
#pragma once

#include <kmchan/idl/firewall_bind.h>

#include "format/addresses.h"

namespace kmchan::format {

/// The filters and policers that are bound to an interface.
void print_bindings(Line line, const dfw_apply_info& bindings);

bool names_segment(const Esi& esi);

const char* redundancy_mode_name(uint8_t mode);
const char* forwarder_role_name(uint8_t role);
const char* preemption_text(uint8_t no_preempt);

/// The kind of a logical interface or a family. Layer 2 wins if both are set.
const char* layer_name(bool layer2, bool layer3);

}  // namespace kmchan::format
