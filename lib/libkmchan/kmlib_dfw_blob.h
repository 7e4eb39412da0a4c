// The two forms of a firewall blob, for the operations and for the trace formatter.
//
// A blob starts with a header whose format byte tells them apart: the tagged encoding of its record follows, or the
// whole blob is in the record's legacy layout. Legacy integers are in host order, and a legacy name may lack its NUL.
// The layouts are packed, so that the size of each is the length of a whole blob; read them with ByteView::read().
#pragma once

#include <kmchan/firewall.h>

#include "channel/views.h"

namespace kmchan::dfw {

struct BlobHeader {
  uint8_t reserved[3];
  uint8_t format;
};
KMLIB_ASSERT_OFFSET(BlobHeader, format, KMLIB_DFW_BLOB_FORMAT_OFFSET);
KMLIB_ASSERT_SIZE(BlobHeader, KMLIB_DFW_BLOB_HEADER_LEN);

enum class BlobForm {
  kNone,  ///< shorter than the header
  kTagged,
  kLegacy,
};

inline BlobForm form_of(ByteView blob) {
  if (blob.size() < sizeof(BlobHeader)) return BlobForm::kNone;
  return blob.read<BlobHeader>().format == KMLIB_DFW_BLOB_FORMAT_TAGGED ? BlobForm::kTagged : BlobForm::kLegacy;
}

/// The encoding in a tagged blob.
inline ByteView tagged_payload(ByteView blob) { return blob.sub(sizeof(BlobHeader)); }

/// KMLIB_DFW_MINOR_FILTER_HEAD.
struct [[gnu::packed]] LegacyFilterHead {
  BlobHeader header;
  uint32_t filter_index;
  uint8_t type;
  uint8_t semantic;
  uint8_t field_5;
  uint8_t reserved;
  uint8_t field_7;
  uint8_t optimization;
  uint8_t app_type;
  uint8_t af;
  uint8_t field_11;
  uint8_t name_len;
  char name[KMLIB_DFW_NAME_SIZE];
  uint8_t ifname_len;
  char ifname[KMLIB_DFW_NAME_SIZE];
  uint8_t hash[KMLIB_DFW_HASH_SIZE];
  uint8_t field_17[5];
};
KMLIB_ASSERT_OFFSET(LegacyFilterHead, name, 18);
KMLIB_ASSERT_OFFSET(LegacyFilterHead, hash, 275);
KMLIB_ASSERT_SIZE(LegacyFilterHead, 296);

/// KMLIB_DFW_MINOR_FILTER_TERM. The term's data follow.
struct [[gnu::packed]] LegacyFilterTerm {
  BlobHeader header;
  uint32_t filter_index;
  char term_name[KMLIB_DFW_NAME_SIZE];
  uint32_t reserved;
  uint32_t data_len;
  char field_5[KMLIB_DFW_NAME_SIZE];
  uint8_t hash[KMLIB_DFW_HASH_SIZE];
  uint8_t field_7;
};
KMLIB_ASSERT_OFFSET(LegacyFilterTerm, data_len, 140);
KMLIB_ASSERT_SIZE(LegacyFilterTerm, 289);

/// KMLIB_DFW_MINOR_FILTER_STATE.
struct [[gnu::packed]] LegacyFilterState {
  BlobHeader header;
  uint32_t filter_index;
  uint8_t flags;
};
KMLIB_ASSERT_SIZE(LegacyFilterState, 9);

/// KMLIB_DFW_MINOR_NOTIFY_HOST.
struct [[gnu::packed]] LegacyNotifyHost {
  BlobHeader header;
  uint32_t filter_index;
  uint16_t host_id;
};
KMLIB_ASSERT_SIZE(LegacyNotifyHost, 10);

/// KMLIB_DFW_MINOR_SESSION_INFO. The 16-bit client identifiers follow.
struct [[gnu::packed]] LegacySessionInfo {
  BlobHeader header;
  uint32_t field_2;
  uint16_t num_client_ids;
};
KMLIB_ASSERT_SIZE(LegacySessionInfo, 10);

/// KMLIB_DFW_MINOR_TIMER.
struct [[gnu::packed]] LegacyTimer {
  BlobHeader header;
  uint32_t field_3;
  uint32_t field_4;
  uint32_t field_5;
  uint32_t field_6;
  uint8_t app;
  char name[KMLIB_DFW_NAME_SIZE];
};
KMLIB_ASSERT_SIZE(LegacyTimer, 149);

/// KMLIB_DFW_MINOR_POLICER.
struct [[gnu::packed]] LegacyPolicer {
  BlobHeader header;
  uint32_t reserved;
  uint64_t field_3;
  uint64_t field_4;
  uint32_t field_5;
  uint16_t field_6;
  uint8_t app;
  char name[KMLIB_DFW_NAME_SIZE];
  uint8_t field_8;
  uint8_t field_9;
  uint8_t field_10;
};
KMLIB_ASSERT_OFFSET(LegacyPolicer, name, 31);
KMLIB_ASSERT_SIZE(LegacyPolicer, 162);

/// KMLIB_DFW_MINOR_TRICOLOR.
struct [[gnu::packed]] LegacyTricolor {
  BlobHeader header;
  uint32_t reserved;
  uint64_t cir;
  uint64_t cbs;
  uint64_t ebs;
  uint64_t pir;
  uint64_t pbs;
  uint32_t flags;
  uint8_t app;
  char name[KMLIB_DFW_NAME_SIZE];
  uint8_t mode;
  uint8_t color;
  uint8_t field_12;
};
KMLIB_ASSERT_OFFSET(LegacyTricolor, name, 53);
KMLIB_ASSERT_SIZE(LegacyTricolor, 184);

/// KMLIB_DFW_MINOR_HIER_POLICER.
struct [[gnu::packed]] LegacyHierPolicer {
  BlobHeader header;
  uint32_t reserved;
  uint64_t non_ef_bandwidth;
  uint64_t non_ef_burst;
  uint64_t ef_bandwidth;
  uint64_t ef_burst;
  uint32_t field_7;
  uint16_t non_ef_options;
  uint16_t ef_options;
  uint8_t app;
  char name[KMLIB_DFW_NAME_SIZE];
  uint8_t non_ef_action;
  uint8_t non_ef_plp;
  uint8_t non_ef_queue;
  uint8_t ef_action;
  uint8_t ef_plp;
  uint8_t ef_queue;
};
KMLIB_ASSERT_OFFSET(LegacyHierPolicer, name, 49);
KMLIB_ASSERT_SIZE(LegacyHierPolicer, 183);

/// KMLIB_DFW_MINOR_PSA. It has no header: the second character of its name lies where the format byte is read.
struct [[gnu::packed]] LegacyPsa {
  uint8_t reserved;
  uint8_t app;
  char name[KMLIB_DFW_NAME_SIZE];
  char policer[KMLIB_DFW_NAME_SIZE];
  uint8_t flags;
  uint8_t prefix_len;
  uint8_t subnet_len;
};
KMLIB_ASSERT_SIZE(LegacyPsa, 261);

}  // namespace kmchan::dfw
