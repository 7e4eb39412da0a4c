// Multicast filters, which have one record in the key and another in the blob.
#include "codecs/mcast_filter.h"
#include "format/gencfg/payloads.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

template <class Data>
void print_interfaces(Line line, const Data& data) {
  line.print(", iflidx=");
  for (const uint32_t ifl : list_view(data.iflidx, data.iflidx_count)) line.print("%d, ", ifl);
}

void print(Line line, const mcf_idx_filter_key& key, const mcf_idx_filter_data& data) {
  line.print("chipid=%d coremcindex=%d internalmcindex=%d ", key.chipid, key.coremcindex, data.internalmcindex);
}

void print(Line line, const mcf_src_mod_filter_key& key, const mcf_src_mod_filter_data& data) {
  line.print("chipid=%d srcmod=%d", key.chipid, key.srcmod);
  print_interfaces(line, data);
}

void print(Line line, const mcf_rep_key_filter_key& key, const mcf_rep_key_filter_data& data) {
  line.print("rep_key=%d", key.rep_key);
  print_interfaces(line, data);
}

void print(Line line, const mcf_edge_src_mod_filter_key& key, const mcf_edge_src_mod_filter_data& data) {
  line.print("chipid=%d srcmod=%d chosenineid=%d ", key.chipid, key.srcmod, data.chosenineid);
}

void print(Line line, const mcf_edge_ine_ifls_filter_key& key, const mcf_edge_ine_ifls_filter_data& data) {
  line.print("chipid=%d ine_id=%d iflcnt=%d", key.chipid, key.ine_id, data.iflidx_count);
  print_interfaces(line, data);
}

void print(Line line, const mcf_edge_ck_ifls_filter_key& key, const mcf_edge_ck_ifls_filter_data& data) {
  line.print("chipid=%d ck=%d, ifl_cnt=%d", key.chipid, key.ck, data.iflidx_count);
  print_interfaces(line, data);
}

/// Only a record of which nothing was read ends the line; a malformed one is shown as far as it was decoded.
template <class Key, class Data>
void print_filter(Line line, const gencfg_msg& message, const char* kind) {
  line.print(" %s filter ", kind);
  const Decoded<Key> key(key_of(message));
  const Decoded<Data> data(blob_of(message));
  if (key.result() != 0 && data.result() != 0) print(line, *key, *data);
}

void print_lag_filter(Line line, const gencfg_msg& message) {
  line.print(" lag filter ");
  const Decoded<mcf_lag_filter_key> key(key_of(message));
  if (key.result() != 0) line.print("pfeid=%d trunkid=%d ", key->pfeid, key->trunkid);
}

}  // namespace

void print_multicast_filter_blob(Line line, const gencfg_msg& message) {
  switch (message.minor_type) {
    case KMLIB_MCF_MINOR_IDX: return print_filter<mcf_idx_filter_key, mcf_idx_filter_data>(line, message, "mc_idx");
    case KMLIB_MCF_MINOR_SRC_MOD:
      return print_filter<mcf_src_mod_filter_key, mcf_src_mod_filter_data>(line, message, "srcmod");
    case KMLIB_MCF_MINOR_REP_KEY:
      return print_filter<mcf_rep_key_filter_key, mcf_rep_key_filter_data>(line, message, "rep-key");
    case KMLIB_MCF_MINOR_EDGE_SRC_MOD:
      return print_filter<mcf_edge_src_mod_filter_key, mcf_edge_src_mod_filter_data>(line, message, "edge srcmod");
    case KMLIB_MCF_MINOR_EDGE_INE_IFLS:
      return print_filter<mcf_edge_ine_ifls_filter_key, mcf_edge_ine_ifls_filter_data>(line, message,
                                                                                       "edge ine-to-ifls");
    case KMLIB_MCF_MINOR_EDGE_CK_IFLS:
      return print_filter<mcf_edge_ck_ifls_filter_key, mcf_edge_ck_ifls_filter_data>(line, message, "edge ck-to-ifls");
    case KMLIB_MCF_MINOR_LAG: return print_lag_filter(line, message);
    default: return;
  }
}

}  // namespace kmchan::format
