// The blobs of packet-flow programming.
#include "codecs/fpdl.h"

#include "format/gencfg/payloads.h"
#include "format/records.h"
#include "format/tables.h"

namespace kmchan::format {
namespace {

/// The names of the minor types of FPB API items; the last row names every number from there on.
constexpr const char* kApiMinorTypes[] = {
    "fpdl fpb api item action",
    "fpdl fpb api item fpr",
    "fpdl fpb flow api item action",
    "Invalid minor type",
};

/// What a flow matches, by its place in the list of fields.
enum FlowField : size_t { kItemIndex, kSource, kDestination, kSourcePort, kDestinationPort, kProtocol, kTypeOfService };

/// The number at the start of a field's value. A field or a byte that is missing reads as zero.
template <class Number>
uint32_t matched(const fpdl_fpb_api_item_flow_msg& flow, FlowField which) {
  const auto fields = list_view(flow.flow_fields, flow.flow_fields_count);
  if (which >= fields.size()) return 0;
  return ByteView(fields[which].value, fields[which].value_len).read_big_endian<Number>();
}

void print_action(Line line, ByteView blob) {
  const Decoded<fpdl_fpb_api_item_action_msg> item(blob);
  if (!item) return;
  line.print("fpdl-instance id = %d fpb table/tree name = %.*s fpb item index = %.*sfpb item action tag = %.*s\n",
             item->fpdl_instance_id, KM_MEMBER_TEXT(item->table_name), KM_MEMBER_TEXT(item->item_index),
             KM_MEMBER_TEXT(item->action_tag));
}

void print_flow(Line line, const gencfg_msg& message) {
  const Decoded<fpdl_fpb_api_item_flow_msg> flow(blob_of(message));
  if (!flow) return;
  line.print("minor type = %sfpdl-instance id = %d fpb flow table name = %.*s \n",
             row_or_last(kApiMinorTypes, message.minor_type), flow->fpdl_instance_id,
             KM_MEMBER_TEXT(flow->flow_table_name));
  line.print("flow match fields item-index %d src-addr %x dst-addr %x src-port %u dst-port %u protocol %u  tos %u\n",
             matched<uint32_t>(*flow, kItemIndex), matched<uint32_t>(*flow, kSource),
             matched<uint32_t>(*flow, kDestination), matched<uint16_t>(*flow, kSourcePort),
             matched<uint16_t>(*flow, kDestinationPort), matched<uint8_t>(*flow, kProtocol),
             matched<uint8_t>(*flow, kTypeOfService));
  line.print("fpdl flow item action %.*s\n", KM_MEMBER_TEXT(flow->action));
}

}  // namespace

void print_fpdl_definition_blob(Line line, const gencfg_msg& message) {
  const Decoded<fpdl_definition_msg> definition(blob_of(message));
  if (!definition) return;
  line.print("fpdl id = %d fpdl name = %.*sfpdl data= %.*s\n", definition->fpdl_id,
             KM_MEMBER_TEXT(definition->fpdl_name), KM_MEMBER_TEXT(definition->fpdl_data));
}

void print_fpdl_instance_blob(Line line, const gencfg_msg& message) {
  const Decoded<fpdl_fpb_msg> instance(blob_of(message));
  if (instance) {
    line.print("fpdl-instance id = %d fpdl-id = %dfpdl-num-args = %d\n ", instance->fpdl_instance_id, instance->fpdl_id,
               instance->args_count);
  }
  // The arguments are shown even of a malformed blob, as far as they were decoded.
  for (const fpdl_fpb_args& argument : list_view(instance->args, instance->args_count)) {
    line.print("arg-name %.*s, arg-val %d\n", KM_MEMBER_TEXT(argument.arg_name), argument.arg_val);
  }
}

void print_fpdl_item_blob(Line line, const gencfg_msg& message) {
  switch (message.minor_type) {
    case KMLIB_FPDL_API_MINOR_ACTION: return print_action(line, blob_of(message));
    case KMLIB_FPDL_API_MINOR_FLOW: return print_flow(line, message);
    default: return;
  }
}

void print_fpdl_binding_blob(Line line, const gencfg_msg& message) {
  const Decoded<fpdl_fpb_bind_msg> binding(blob_of(message));
  if (!binding) return;
  line.print("fpdl-instance id = %d fpdl-bind-type = %d fpdl-bind-index = %d fpdl-bind-direction = %d\n",
             binding->fpdl_instance_id, binding->bind_type, binding->bind_index, binding->bind_direction);
}

}  // namespace kmchan::format

using namespace kmchan::format;

void kmlib_format_gencfg_fpdl_definition(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_fpdl_definition_blob, message, position, remaining);
}

void kmlib_format_gencfg_fpdl_fpb(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_fpdl_instance_blob, message, position, remaining);
}

void kmlib_format_gencfg_fpdl_api(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_fpdl_item_blob, message, position, remaining);
}

void kmlib_format_gencfg_fpdl_bind(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_fpdl_binding_blob, message, position, remaining);
}
