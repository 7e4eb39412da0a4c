// Any configuration blob into the formatter. The head's subject and variant are the major and the minor type, the first
// `split` bytes are the key, and the flags serve as the operation too.
#include <kmchan/format_gencfg.h>

#include <set>

#include "fuzz/records.h"
#include "fuzz/trace.h"

namespace kmchan::fuzz {
namespace {

/// The named types of both kinds lie below these. Mutation tries the others.
constexpr uint32_t kMajorTypes = KMLIB_GENCFG_MAJOR_IPSEC_VPN + 1;
constexpr uint32_t kMinorTypes = 128;
constexpr uint32_t kSeededMinorTypes = 16;

void collect(const catalog::Type& type, std::set<const catalog::Type*>& found) {
  if (!found.insert(&type).second) return;
  for (const catalog::Member& member : type.members) {
    if (member.type != nullptr) collect(*member.type, found);
  }
}

/// The types that no message holds: they can only travel in blobs.
std::vector<const catalog::Type*> blob_types() {
  std::set<const catalog::Type*> in_messages;
  collect(envelope_type(), in_messages);
  std::vector<const catalog::Type*> types;
  for (const catalog::Type* type : catalog::exported_types()) {
    if (!in_messages.contains(type)) types.push_back(type);
  }
  return types;
}

}  // namespace

uint32_t seed_count() { return kMajorTypes * kSeededMinorTypes; }

Input sample(uint32_t number) {
  static const std::vector<const catalog::Type*> types = blob_types();
  const catalog::Type& type = *types[number % types.size()];
  const Head head{.subject = static_cast<uint16_t>(number % kMajorTypes),
                  .variant = static_cast<uint16_t>(number / kMajorTypes % kMinorTypes),
                  .room = KMLIB_FORMAT_BRIEF_SIZE,
                  .flags = KMLIB_OP_ADD};
  return {head, encode(type, Coding::kTagged, filler_for(Coding::kTagged, number).make(type)).value()};
}

void run(const Head& head, View bytes) {
  static const PrivateHandle handle = open_quiet_handle();
  const auto split = bytes.begin() + std::min<ptrdiff_t>(head.split, std::ssize(bytes));
  Bytes key(bytes.begin(), split);
  Bytes blob(split, bytes.end());

  gencfg_msg message{};
  message.hdr.rtsh_type = KMLIB_TYPE_GENCFG;
  message.hdr.rtsh_op = head.flags;
  message.major_type = head.subject;
  message.minor_type = head.variant;
  message.key = key.data();
  message.key_len = static_cast<uint32_t>(key.size());
  message.blob = blob.data();
  message.blob_len = static_cast<uint32_t>(blob.size());
  trace(handle.get(), head, &message);
}

}  // namespace kmchan::fuzz
