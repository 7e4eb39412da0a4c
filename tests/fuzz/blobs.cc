// Any configuration blob into the formatter. The head's subject and variant are the major and the minor type, the first
// `split` bytes are the key, and the flags serve as the operation too.
#include <kmchan/firewall.h>
#include <kmchan/format_gencfg.h>

#include <set>
#include <string>
#include <tuple>

#include "fuzz/records.h"
#include "fuzz/trace.h"

namespace kmchan::fuzz {
namespace {

/// The named types of both kinds lie below these. Mutation tries the others.
constexpr uint32_t kMajorTypes = KMLIB_GENCFG_MAJOR_IPSEC_VPN + 1;
constexpr uint32_t kMinorTypes = 160;
constexpr int kAmpleRoom = 16384;
constexpr size_t kFewSamples = 4;
/// Under so many minor types a printer is looked for with every sample, under the others with a few.
constexpr uint16_t kFirstMinorTypes = 8;
/// Longer blobs would be cut by the fuzzer's limit on the length of an input.
constexpr size_t kLongestSample = 16384;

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

/// Firewall blobs put a header before the record, which says that the tagged encoding follows.
Bytes sample_of(const catalog::Type& type, uint32_t seed, bool headed = false,
                catalog::Filler::Values values = catalog::Filler::Values::kRandom) {
  Bytes sample(headed ? KMLIB_DFW_BLOB_HEADER_LEN : 0);
  if (headed) sample[KMLIB_DFW_BLOB_FORMAT_OFFSET] = KMLIB_DFW_BLOB_FORMAT_TAGGED;
  const Bytes record = encode(type, Coding::kTagged, filler_for(Coding::kTagged, seed, values).make(type)).value();
  sample.insert(sample.end(), record.begin(), record.end());
  return sample;
}

gencfg_msg message_of(uint16_t major_type, uint16_t minor_type, uint8_t operation, Bytes& key, Bytes& blob) {
  gencfg_msg message{};
  message.hdr.rtsh_type = KMLIB_TYPE_GENCFG;
  message.hdr.rtsh_op = operation;
  message.major_type = major_type;
  message.minor_type = minor_type;
  message.key = key.data();
  message.key_len = static_cast<uint32_t>(key.size());
  message.blob = blob.data();
  message.blob_len = static_cast<uint32_t>(blob.size());
  return message;
}

/// What a blob of this major and minor type is, and what its key is, or null for none; and whether a printer takes it.
struct Payload {
  uint16_t major_type;
  uint16_t minor_type;
  const catalog::Type* blob;
  bool headed;
  const catalog::Type* key;
  bool printed;
};

/// The formatter alone knows which record each major and minor type holds, so every record is tried in turn. The one
/// taken makes the longest text that differs from the text of a blob that nothing decodes: the others fail to decode,
/// or decode to less. Firewall blobs may put a header before the record; the best record with it is taken too if its
/// text is another. A major type of which no blob changes the text has no printer, and needs no minor types.
class Prober {
 public:
  Prober() {
    for (const bool headed : {false, true}) {
      for (const catalog::Type* type : blob_types()) {
        Bytes sample = sample_of(*type, 0, headed);
        if (sample.size() > kLongestSample) continue;
        candidates_.push_back({type, headed, std::move(sample)});
      }
    }
  }

  std::vector<Payload> payloads() {
    std::vector<Payload> found;
    for (uint16_t major = 0; major < kMajorTypes; ++major) {
      if (!has_printer(major)) continue;
      for (uint16_t minor = 0; minor < kMinorTypes; ++minor) {
        const std::string failed = text(major, minor, none_, kUndecodable);
        std::string bare_text;
        for (const bool headed : {false, true}) {
          const auto [blob, text] = best(major, minor, none_, [&](const Candidate& c) { return c.headed == headed; });
          if (headed && text == bare_text) continue;
          bare_text = text;
          const auto key = best(
              major, minor, blob->sample, [](const Candidate& c) { return c.fits_key(); }, true);
          found.push_back({major, minor, blob->type, blob->headed, key.first != nullptr ? key.first->type : nullptr,
                           text != failed});
        }
      }
    }
    return found;
  }

 private:
  struct Candidate {
    const catalog::Type* type;
    bool headed;
    Bytes sample;

    bool fits_key() const { return !headed && sample.size() <= UINT8_MAX; }
  };

  std::string text(uint16_t major, uint16_t minor, const Bytes& key, const Bytes& blob) {
    Bytes key_copy = key;
    Bytes blob_copy = blob;
    const gencfg_msg message = message_of(major, minor, KMLIB_OP_ADD, key_copy, blob_copy);
    kmlib_format_output(handle_.get(), text_.data(), kAmpleRoom, KMLIB_FORMAT_DETAIL, &message);
    return text_.data();
  }

  /// Whether some blob changes the text: any of them under the first minor types, or a few under any.
  bool has_printer(uint16_t major) {
    for (uint16_t minor = 0; minor < kMinorTypes; ++minor) {
      const std::string bare = text(major, minor, none_, none_);
      const size_t tried = minor < kFirstMinorTypes ? candidates_.size() : kFewSamples;
      for (const Candidate& candidate : std::span(candidates_).first(tried)) {
        if (text(major, minor, none_, candidate.sample) != bare) return true;
      }
    }
    return false;
  }

  /// The eligible candidate with the longest text as blob, or as key to `other`, and that text. As key, none is
  /// the default; as blob, the first eligible.
  template <class Eligible>
  std::pair<const Candidate*, std::string> best(uint16_t major, uint16_t minor, const Bytes& other, Eligible eligible,
                                                bool as_key = false) {
    const auto text_with = [&](const Bytes& sample) {
      return as_key ? text(major, minor, sample, other) : text(major, minor, other, sample);
    };
    const std::string failed = as_key ? text_with(none_) : text_with(kUndecodable);
    const Candidate* chosen = nullptr;
    std::string chosen_text = failed;
    for (const Candidate& candidate : candidates_) {
      if (!eligible(candidate)) continue;
      if (chosen == nullptr && !as_key) chosen = &candidate, chosen_text = text_with(candidate.sample);
      std::string found = text_with(candidate.sample);
      if (found != failed && (chosen_text == failed || found.size() > chosen_text.size()))
        chosen = &candidate, chosen_text = std::move(found);
    }
    return {chosen, chosen_text};
  }

  /// Shorter than any tagged header.
  inline static const Bytes kUndecodable = {0xff};

  PrivateHandle handle_ = open_quiet_handle();
  std::vector<Candidate> candidates_;
  Bytes none_;
  std::vector<char> text_ = std::vector<char>(kAmpleRoom);
};

using ExportedPrinter = void(const gencfg_msg* message, char** position, int* remaining);
constexpr ExportedPrinter* kExportedPrinters[] = {
    kmlib_format_gencfg,          kmlib_format_gencfg_macsec,    kmlib_format_gencfg_fpdl_definition,
    kmlib_format_gencfg_fpdl_fpb, kmlib_format_gencfg_fpdl_api,  kmlib_format_gencfg_fpdl_bind,
    kmlib_format_gencfg_agentd,   kmlib_format_gencfg_analytics, format_lldpd_gencfg_output,
    kmlib_format_gencfg_dfw,
};

const std::vector<Payload>& payloads() {
  static const std::vector<Payload> found = Prober().payloads();
  return found;
}

/// Those that a printer takes, which also have a sample for each round of cycled values. Of those of a major type with
/// the same records, the first stands for all: the minor type chooses the printer by the records that it takes.
const std::vector<const Payload*>& printed_payloads() {
  static const std::vector<const Payload*> found = [] {
    std::vector<const Payload*> printed;
    std::set<std::tuple<uint16_t, const catalog::Type*, bool, const catalog::Type*>> seen;
    for (const Payload& payload : payloads()) {
      if (payload.printed && seen.emplace(payload.major_type, payload.blob, payload.headed, payload.key).second)
        printed.push_back(&payload);
    }
    return printed;
  }();
  return found;
}

uint32_t random_count() { return static_cast<uint32_t>(payloads().size()); }

}  // namespace

uint32_t seed_count() {
  return random_count() + static_cast<uint32_t>(printed_payloads().size()) * catalog::Filler::kRounds;
}

Input sample(uint32_t number) {
  const uint32_t index = number % seed_count();
  const bool cycled = index >= random_count();
  const uint32_t cycle = cycled ? (index - random_count()) / catalog::Filler::kRounds : 0;
  const Payload& payload = cycled ? *printed_payloads()[cycle] : payloads()[index];
  const uint32_t seed = cycled ? index - random_count() : number;
  const auto values = cycled ? catalog::Filler::Values::kCycled : catalog::Filler::Values::kRandom;
  Bytes bytes = payload.key != nullptr ? sample_of(*payload.key, seed, false, values) : Bytes();
  const auto split = static_cast<uint8_t>(std::min<size_t>(bytes.size(), UINT8_MAX));
  bytes.resize(split);
  const Bytes blob = sample_of(*payload.blob, seed, payload.headed, values);
  bytes.insert(bytes.end(), blob.begin(), blob.end());
  const Head head{.subject = payload.major_type,
                  .variant = payload.minor_type,
                  .room = KMLIB_FORMAT_BRIEF_SIZE,
                  .flags = KMLIB_OP_ADD,
                  .split = split};
  return {head, bytes};
}

void run(const Head& head, View bytes) {
  static const PrivateHandle handle = open_quiet_handle();
  const auto split = bytes.begin() + std::min<ptrdiff_t>(head.split, std::ssize(bytes));
  Bytes key(bytes.begin(), split);
  Bytes blob(split, bytes.end());
  const gencfg_msg message = message_of(head.subject, head.variant, head.flags, key, blob);
  trace(handle.get(), head, &message);

  // Daemons may also call a major type's printer themselves, with a cursor of their own. It stays within the room.
  std::vector<char> text(head.room % KMLIB_FORMAT_FULL_SIZE + 1);
  for (const auto print : kExportedPrinters) {
    char* position = text.data();
    int remaining = static_cast<int>(text.size());
    print(&message, &position, &remaining);
  }
}

}  // namespace kmchan::fuzz
