// Firewall blobs. One in a legacy layout is first seen as the record that the tagged form holds, so each kind has one
// text.
#include <cinttypes>

#include "codecs/firewall_config.h"
#include "codecs/firewall_policer.h"
#include "format/gencfg/payloads.h"
#include "format/records.h"
#include "kmlib_dfw_blob.h"

namespace kmchan::format {
namespace {

using namespace dfw;

// Formats a firewall gencfg message whose blob comes in a tagged or a legacy form.
// print_firewall_blob picks the legacy layout by minor type; print_either then converts a legacy
// blob with record_of or lets print_tagged decode a tagged one, and both paths end in the same
// print overload. Session information takes its own route because its identifiers trail the legacy
// structure. A legacy name is passed with this constant, the size of its field, as its length.
constexpr uint32_t kNameSize = KMLIB_DFW_NAME_SIZE;

std::string_view name_of(const char* name, uint32_t length) {
  // A null name is replaced by visible text, so callers can hand over a record whose name was
  // never filled in.
  return name != nullptr ? text_view(name, length) : "(null)";
}

// Works for a key or a record, provided it has both name and name_len.
template <class Named>
std::string_view name_of(const Named& owner) {
  return name_of(owner.name, owner.name_len);
}

void print(Line line, const _dfw_policer& policer) {
  line.print(" [POLICER] name %.*s", KM_TEXT(name_of(policer.key)));
}

// The record borrows the name from the legacy structure, here and in the other overloads that
// carry one, so the structure must outlive it. Taking a non-const reference also keeps a temporary
// from being passed.
_dfw_policer record_of(LegacyPolicer& old) { return {.key = {old.app, old.name, kNameSize}}; }

void print(Line line, const _dfw_tricolor& policer) {
  line.print(" [TRICOLOR] name %.*s(%d) mode %d color %d ", KM_TEXT(name_of(policer.key)), policer.key.app,
             policer.mode, policer.color);
  line.print("CIR %" PRIu64 " CBS %" PRIu64 " EBS %" PRIu64 " PIR %" PRIu64 " PBS %" PRIu64 " flags %d", policer.cir,
             policer.cbs, policer.ebs, policer.pir, policer.pbs, policer.flags);
}

_dfw_tricolor record_of(LegacyTricolor& old) {
  // Values are matched by position, so their order has to follow the declaration of _dfw_tricolor.
  // Swapping two of the rates or bursts would still compile and print under the wrong label.
  return {old.cir, old.cbs, old.ebs, old.pir, old.pbs, old.flags, {old.app, old.name, kNameSize}, old.mode, old.color};
}

void print(Line line, const _dfw_hierpolicer& policer) {
  line.print(" [HIER POLICER]name %.*s ", KM_TEXT(name_of(policer.key)));
  line.print("NON_EF (BW %" PRIu64 " BURST %" PRIu64 " PLP %u QUEUE %u ACTION %u OPTIONS %u) ",
             policer.non_ef_bandwidth, policer.non_ef_burst, policer.non_ef_plp, policer.non_ef_queue,
             policer.non_ef_action, policer.non_ef_options);
  line.print("EF (BW %" PRIu64 " BURST %" PRIu64 " PLP %u QUEUE %u) ACTION %u OPTIONS %u)", policer.ef_bandwidth,
             policer.ef_burst, policer.ef_plp, policer.ef_queue, policer.ef_action, policer.ef_options);
}

_dfw_hierpolicer record_of(LegacyHierPolicer& old) {
  // Positional as well, and in an order unlike that of the printed text. field_7 is carried over
  // but print does not show it.
  return {old.non_ef_bandwidth, old.non_ef_burst,   old.ef_bandwidth, old.ef_burst,
          old.field_7,          old.non_ef_options, old.ef_options,   {old.app, old.name, kNameSize},
          old.non_ef_action,    old.non_ef_plp,     old.non_ef_queue, old.ef_action,
          old.ef_plp,           old.ef_queue};
}

void print(Line line, const _dfw_psa& action) {
  const auto has = [&](uint8_t flag) { return (action.flags & flag) != 0; };
  // There are three outcomes: without the policer bit the text is "NULL", with the bit but a null
  // pointer it is "(null)", and otherwise it is the name.
  const std::string_view policer = has(KMLIB_DFW_PSA_POLICER) ? name_of(action.policer, action.policer_len) : "NULL";
  line.print(" [PSA] name %.*s (app %d) policer %.*s %s%s prefix_len %d subnet_len %d flags 0x%x",
             KM_TEXT(name_of(action.key)), action.key.app, KM_TEXT(policer), has(KMLIB_DFW_PSA_COUNT) ? "count " : "",
             has(KMLIB_DFW_PSA_SOURCE) ? "source" : "destination", action.prefix_len, action.subnet_len, action.flags);
}

_dfw_psa record_of(LegacyPsa& old) {
  // The policer pointer is set whatever the flags say; the policer bit in flags decides whether
  // print shows the name.
  return {{old.app, old.name, kNameSize}, old.policer, kNameSize, old.flags, old.prefix_len, old.subnet_len};
}

void print(Line line, const _dfw_timer& timer) { line.print(" [TIMER] name %.*s", KM_TEXT(name_of(timer.key))); }

_dfw_timer record_of(LegacyTimer& old) { return {.key = {old.app, old.name, kNameSize}}; }

void print(Line line, const _dfw_filter_notify_host& host) {
  line.print(" [NOTIFY HOST] filter index %d host id %d", host.key.filter_index, host.host_id);
}

_dfw_filter_notify_host record_of(LegacyNotifyHost& old) { return {{old.filter_index}, old.host_id}; }

void print(Line line, const _dfw_filter_head& head) {
  line.print(" [FILTER HEAD] filter index %d NAME: %.*s optimization %d type %d semantic %d app-type %d af %d",
             head.dfh_key.filter_index, KM_TEXT(name_of(head.dfh_name, head.dfh_name_len)), head.dfh_optimization,
             head.dfh_type, head.dfh_semantic, head.dfh_app_type, head.dfh_af);
}

_dfw_filter_head record_of(LegacyFilterHead& old) {
  // Members not named here are value-initialized.
  return {.dfh_key = {old.filter_index},
          .dfh_type = old.type,
          .dfh_semantic = old.semantic,
          .dfh_optimization = old.optimization,
          .dfh_app_type = old.app_type,
          .dfh_af = old.af,
          .dfh_name = old.name,
          .dfh_name_len = kNameSize};
}

void print(Line line, const _dfw_filter_term& term) {
  line.print(" [FILTER TERM] filter index %d term %.*s", term.key.filter_index,
             KM_TEXT(name_of(term.key.term_name, term.key.term_name_len)));
}

_dfw_filter_term record_of(LegacyFilterTerm& old) { return {.key = {old.filter_index, old.term_name, kNameSize}}; }

void print(Line line, const _dfw_filter_state& state) {
  line.print(" [FILTER STATE] filter index %d flags 0x%x", state.key.filter_index, state.flags);
}

_dfw_filter_state record_of(LegacyFilterState& old) { return {{old.filter_index}, old.flags}; }

// A legacy blob arrives as an empty record and reads "filter index 0 name (null) (af 0, style 0)".
void print(Line line, const _dfw_fiu& use) {
  line.print(" [FIU] filter index %d name %.*s (af %u, style %d)", use.key.filter_index, KM_TEXT(name_of(use)), use.af,
             use.style);
}

/// A filter in use has no legacy layout beyond the header.
_dfw_fiu record_of(BlobHeader& /*old*/) { return {}; }

void print(Line line, const _dfw_oiu& use) { line.print(" [OIU] type %d name %.*s", use.type, KM_TEXT(name_of(use))); }

void print_clients(Line line, uint16_t count, ByteView identifiers) {
  line.print(" [SESSION INFO] num-client-ids %hu [ ", count);
  // Stops at the announced count or at the end of the bytes, whichever comes first. With a count
  // of 3 and 4 bytes it reads at offsets 0 and 2, then ends, while the heading still says 3.
  for (size_t at = 0; at < count * sizeof(uint16_t) && identifiers.has(at, sizeof(uint16_t)); at += sizeof(uint16_t)) {
    line.print("%hu ", identifiers.read<uint16_t>(at));
  }
  line.print("]");
}

void print(Line line, const _dfw_client_session_info& session) {
  print_clients(line, session.num_client_ids, {session.client_ids, session.client_ids_len});
}

/// Some kinds print whatever the decoder has left in the record, others only a record that decoded.
enum class Shown { kAlways, kIfDecoded };

// The leading newline sets each message on a new line. For a minor type without a case this is the
// whole output.
void print_start(Line line, const gencfg_msg& message) { line.print("\nDFW minor type %d", message.minor_type); }

template <class Record>
void print_tagged(Line line, const gencfg_msg& message, Shown shown) {
  // Reached for anything that is not legacy, so a blob in neither form stops here. The heading is
  // printed after both checks, which keeps a skipped blob from leaving a lone "DFW minor type".
  if (form_of(blob_of(message)) != BlobForm::kTagged) return;
  const Decoded<Record> record(tagged_payload(blob_of(message)));
  if (!record && shown == Shown::kIfDecoded) return;
  print_start(line, message);
  print(line, *record);
}

template <class Legacy>
void print_either(Line line, const gencfg_msg& message, Shown shown) {
  // This copy holds the names that the converted record points to, so it must live until print
  // returns. Its contents are used only once the form proves to be legacy.
  auto old = blob_of(message).read<Legacy>();
  if (form_of(blob_of(message)) != BlobForm::kLegacy)
    return print_tagged<decltype(record_of(old))>(line, message, shown);
  print_start(line, message);
  print(line, record_of(old));
}

void print_session(Line line, const gencfg_msg& message) {
  const ByteView blob = blob_of(message);
  if (form_of(blob) != BlobForm::kLegacy) return print_tagged<_dfw_client_session_info>(line, message, Shown::kAlways);
  print_start(line, message);
  // In the legacy form the identifiers are the bytes after the fixed structure, so the rest of the
  // blob is passed and its size limits the loop in print_clients.
  print_clients(line, blob.read<LegacySessionInfo>().num_client_ids, blob.sub(sizeof(LegacySessionInfo)));
}

}  // namespace

// Notify host, filter state and both in-use kinds are dropped when tagged decoding fails; the
// other kinds still print their record.
void print_firewall_blob(Line line, const gencfg_msg& message) {
  switch (message.minor_type) {
    case KMLIB_DFW_MINOR_POLICER: return print_either<LegacyPolicer>(line, message, Shown::kAlways);
    case KMLIB_DFW_MINOR_TRICOLOR: return print_either<LegacyTricolor>(line, message, Shown::kAlways);
    case KMLIB_DFW_MINOR_SESSION_INFO: return print_session(line, message);
    case KMLIB_DFW_MINOR_HIER_POLICER: return print_either<LegacyHierPolicer>(line, message, Shown::kAlways);
    case KMLIB_DFW_MINOR_PSA: return print_either<LegacyPsa>(line, message, Shown::kAlways);
    case KMLIB_DFW_MINOR_TIMER: return print_either<LegacyTimer>(line, message, Shown::kAlways);
    case KMLIB_DFW_MINOR_NOTIFY_HOST: return print_either<LegacyNotifyHost>(line, message, Shown::kIfDecoded);
    case KMLIB_DFW_MINOR_FILTER_HEAD: return print_either<LegacyFilterHead>(line, message, Shown::kAlways);
    case KMLIB_DFW_MINOR_FILTER_TERM: return print_either<LegacyFilterTerm>(line, message, Shown::kAlways);
    case KMLIB_DFW_MINOR_FILTER_STATE: return print_either<LegacyFilterState>(line, message, Shown::kIfDecoded);
    case KMLIB_DFW_MINOR_FIU: return print_either<BlobHeader>(line, message, Shown::kIfDecoded);
    // This kind has no legacy conversion, so a legacy blob prints nothing, not even the heading.
    case KMLIB_DFW_MINOR_OIU: return print_tagged<_dfw_oiu>(line, message, Shown::kIfDecoded);
    default: return print_start(line, message);
  }
}

}  // namespace kmchan::format

using namespace kmchan::format;

// Defined at global scope for callers outside the namespace. It adds no text of its own and leaves
// the position and remaining count to append_with.
void kmlib_format_gencfg_dfw(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_firewall_blob, message, position, remaining);
}
