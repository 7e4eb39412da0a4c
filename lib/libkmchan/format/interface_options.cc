#include "format/interface_options.h"

#include <kmchan/idl/ifl_evpn.h>

#include "format/tables.h"

namespace kmchan::format {
namespace {

constexpr Named kBindTypes[] = {
    {KMLIB_DFW_BIND_FILTER, "filter"},
    {KMLIB_DFW_BIND_POLICER, "policer"},
    {KMLIB_DFW_BIND_L2_POLICER, "L2 policer"},
    {KMLIB_DFW_BIND_IMPLICIT_FILTER, "implicit filter"},
    {KMLIB_DFW_BIND_TRICOLOR_POLICER, "tricolor policer"},
    {KMLIB_DFW_BIND_ARP_POLICER, "arp policer"},
    {KMLIB_DFW_BIND_INTERFACE_CLASS, "interface class"},
    {KMLIB_DFW_BIND_RPF_FAIL_FILTER, "rpf fail filter"},
    {KMLIB_DFW_BIND_FLOOD_FILTER, "flood filter"},
    {KMLIB_DFW_BIND_DIALER_FILTER, "dialer filter"},
    {KMLIB_DFW_BIND_SIMPLE_FILTER, "simple filter"},
    {KMLIB_DFW_BIND_SERVICE_FILTER_PSF, "service filter psf"},
    {KMLIB_DFW_BIND_SERVICE_FILTER, "service filter"},
};

constexpr Named kRedundancyModes[] = {
    {KMLIB_ESI_MODE_SINGLE_HOMED, "single-homed"},
    {KMLIB_ESI_MODE_SINGLE_ACTIVE, "single-active"},
    {KMLIB_ESI_MODE_ALL_ACTIVE, "all-active"},
};

}  // namespace

void print_bindings(Line line, const dfw_apply_info& bindings) {
  line.print(" dfw_info[");
  const char* separator = "";
  for (const dfw_bind& bind : list_view(bindings.binds, bindings.num_binds)) {
    line.print("%s%s %s:%u - prec %u", separator, (bind.dfb_type & KMLIB_DFW_BIND_OUTPUT) != 0 ? "Output" : "Input",
               name_or(kBindTypes, bind.dfb_type & KMLIB_DFW_BIND_TYPE_MASK, "(unknown bind type)"), bind.dfb_index,
               bind.dfb_prec);
    separator = ", ";
  }
  line.print("]");
}

bool names_segment(const Esi& esi) {
  return std::ranges::any_of(esi, [](uint8_t byte) { return byte != 0; });
}

const char* redundancy_mode_name(uint8_t mode) { return name_or(kRedundancyModes, mode, "invalid-mode"); }

const char* forwarder_role_name(uint8_t role) {
  return role == KMLIB_ESI_ROLE_DESIGNATED ? "designated-forwarder" : "backup-forwarder";
}

const char* preemption_text(uint8_t no_preempt) { return no_preempt != 0 ? "no-preempt" : ""; }

const char* layer_name(bool layer2, bool layer3) { return layer2 ? "L2" : layer3 ? "L3" : "default"; }

}  // namespace kmchan::format

void kmlib_format_dfw_info(const dfw_apply_info* bindings, char** position, int* remaining) {
  if (bindings == nullptr || position == nullptr || remaining == nullptr) return;
  kmchan::format::print_bindings({position, remaining}, *bindings);
}
