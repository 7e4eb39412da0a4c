// Any bytes into any type's decoders. What decodes must encode, and that encoding must survive a round trip unchanged.
// A record that a public call prints goes to that call, as a daemon prints what it takes from a message. The head's
// subject is the type, its variant the coding, and its room the room for text.
#include <kmchan/format.h>
#include <kmchan/format_gencfg.h>
#include <kmchan/idl/common.h>
#include <kmchan/idl/cos_sched_common.h>
#include <kmchan/idl/firewall_bind.h>
#include <kmchan/idl/sockaddr.h>

#include <algorithm>
#include <string_view>

#include "fuzz/records.h"

namespace kmchan::fuzz {
namespace {

using catalog::exported_types;

/// Families are a byte, and those that the formatter names lie below this.
constexpr uint32_t kFamilies = 128;
/// The longest key of any family that a prefix's text reads whole.
constexpr size_t kLongestKey = 32;

const catalog::Type& type_of(const Head& head) { return *exported_types()[head.subject % exported_types().size()]; }

uint32_t room_of(const Head& head) { return head.room % KMLIB_FORMAT_FULL_SIZE + 1; }

/// The address's bytes, as many as the message gave, which for a raw address may be fewer than its length byte claims.
void print_address(const Head& /*head*/, const void* record) {
  const auto& address = *static_cast<const sockaddr_idl*>(record);
  if (address.saidl_native == nullptr) return;
  const auto* native = reinterpret_cast<const uint8_t*>(address.saidl_native);
  const sockaddr_idl_int& form = address.saidl_int;
  const bool raw = form.sai_kind == SAI_KIND_GENERIC && form.sai_gen.isg_bytes == native;
  const Bytes bytes(native, native + (raw ? form.sai_gen.isg_len : native[0]));
  char text[KMLIB_FORMAT_ADDRESS_SIZE];
  for (const uint32_t numeric : {0U, 1U}) {
    kmlib_format_sockaddr(text, reinterpret_cast<const kmlib_sockaddr*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()), numeric);
    require(std::memchr(text, '\0', sizeof text) != nullptr, "an address's text ends within its room");
  }
}

/// The message that holds a prefix names its family, so each family is tried; its bytes hold a whole key.
void print_prefix(const Head& head, const void* record) {
  const auto& value = *static_cast<const prefix*>(record);
  Bytes key(std::max<size_t>({value.pfx_addr_len, kLongestKey, (value.pfx_plen + 7U) / 8U}));
  std::copy_n(value.pfx_addr, value.pfx_addr_len, key.begin());
  std::vector<char> text(room_of(head));
  for (uint32_t family = 0; family < kFamilies; ++family) {
    for (const uint32_t style : {uint32_t{KMLIB_PREFIX_NATURAL}, uint32_t{KMLIB_PREFIX_HEXADECIMAL}}) {
      kmlib_format_prefix(text.data(), room_of(head), key.data(), value.pfx_plen, family, style);
    }
  }
}

void print_bindings(const Head& head, const void* record) {
  std::vector<char> text(room_of(head));
  char* position = text.data();
  int remaining = static_cast<int>(text.size());
  kmlib_format_dfw_info(static_cast<const dfw_apply_info*>(record), &position, &remaining);
  require(position == nullptr ? remaining < 0 : position + remaining == text.data() + text.size(),
          "appended bindings stay within their room, or use it up");
}

void print_rates(const Head& head, const void* record) {
  std::vector<char> text(room_of(head));
  kmlib_format_cos_prio_rates(text.data(), room_of(head), static_cast<const cos_pps_rate_s*>(record), 1);
}

struct Printer {
  std::string_view type;
  void (*print)(const Head& head, const void* record);
};

constexpr Printer kPrinters[] = {
    {"sockaddr_idl", print_address},
    {"prefix", print_prefix},
    {"dfw_apply_info", print_bindings},
    {"cos_pps_rate_s", print_rates},
};

/// Each arm of each union, which no sample of its type alone need choose.
const std::vector<std::pair<uint16_t, const catalog::Member*>>& union_arms() {
  static const auto arms = [] {
    std::vector<std::pair<uint16_t, const catalog::Member*>> found;
    for (size_t index = 0; index < exported_types().size(); ++index) {
      if (exported_types()[index]->form != catalog::Form::kUnion) continue;
      for (const catalog::Member& arm : exported_types()[index]->members)
        found.emplace_back(static_cast<uint16_t>(index), &arm);
    }
    return found;
  }();
  return arms;
}

uint32_t plain_count() { return static_cast<uint32_t>(exported_types().size()) * kCodings; }

}  // namespace

uint32_t seed_count() { return plain_count() + static_cast<uint32_t>(union_arms().size()); }

Input sample(uint32_t number) {
  const uint32_t index = number % seed_count();
  const bool plain = index < plain_count();
  const auto [subject, arm] =
      plain ? std::pair(static_cast<uint16_t>(index / kCodings), nullptr) : union_arms()[index - plain_count()];
  const Head head{
      .subject = subject, .variant = static_cast<uint16_t>(number % kCodings), .room = KMLIB_FORMAT_FULL_SIZE - 1};
  const catalog::Type& type = type_of(head);
  const Coding coding = coding_of(type, head.variant);
  return {head, encode(type, coding, filler_for(coding, number).make(type, arm)).value()};
}

void run(const Head& head, View bytes) {
  const catalog::Type& type = type_of(head);
  const Coding coding = coding_of(type, head.variant);
  Decoded first(type, coding, bytes);
  if (first.result() <= 0) return;
  if (const auto* printer = std::ranges::find(kPrinters, type.name, &Printer::type); printer != std::end(kPrinters))
    printer->print(head, first.instance().record);

  // The input itself need not come back: it may repeat or omit fields, or spell a link-level address in another way.
  const std::optional<Bytes> encoded = encode(type, coding, first.instance());
  if (!encoded) {
    require(coding == Coding::kTagged, "only the fields that a null mask adds make a decoded record too long");
    return;
  }
  Decoded second(type, coding, *encoded);
  require(second.result() == std::ssize(*encoded), "an encoding decodes whole");
  require(encode(type, coding, second.instance()) == encoded, "a round trip keeps the bytes");
}

}  // namespace kmchan::fuzz
