#include "catalog/wire_digests.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>

#include "catalog/filler.h"

namespace kmchan::catalog {
namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325;
constexpr uint64_t kFnvPrime = 0x100000001b3;

uint64_t fnv1a(const uint8_t* bytes, size_t size) {
  uint64_t hash = kFnvOffsetBasis;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
  return hash;
}

/// Depends on the name alone, so that a type keeps its values when others come or go.
uint32_t seed_of(const std::string& name) {
  return static_cast<uint32_t>(fnv1a(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

/// Runs `encode` as a caller does: measure, then write.
template <class Encode>
std::vector<uint8_t> encoding(Encode encode) {
  std::vector<uint8_t> bytes(encode(nullptr, 0));
  encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

WireBytes bytes_of(const Type& type, const Member* arm, std::string name) {
  const uint32_t seed = seed_of(name);
  Filler whole(seed, Filler::Fields::kAll);
  const Instance all = whole.make(type, arm);
  Filler part(seed, Filler::Fields::kSome);
  const Instance some = part.make(type, arm);
  const Codecs& codecs = type.codecs;

  WireBytes bytes{std::move(name)};
  if (type.has_fixed_layout()) {
    bytes.fixed = encoding([&](void* out, uint32_t size) { return codecs.idr_encode(all.record, out, size); });
  }
  bytes.tagged = encoding([&](void* out, uint32_t size) { return codecs.tlv_encode(all.record, nullptr, out, size); });
  bytes.masked =
      encoding([&](void* out, uint32_t size) { return codecs.tlv_encode(some.record, some.mask, out, size); });
  return bytes;
}

std::string digest_of(const std::vector<uint8_t>& bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(),
                static_cast<unsigned long long>(fnv1a(bytes.data(), bytes.size())));
  return text;
}

constexpr const char* kHeading =
    "# What every exported type, and every arm of a union, encodes to when filled with random values: in the\n"
    "# fixed layout, tagged, and tagged with a mask that leaves some fields out. Each is the size and the 64-bit\n"
    "# FNV-1a hash of the bytes. Types of the compact and native dialects travel in host order, and so have a line\n"
    "# for each order. The wire_digests program writes this file; docs/schema.md says how to review a change.\n"
    "#\n"
    "# type  order  fixed  tagged  masked\n";

}  // namespace

void for_each_wire_bytes(const std::function<void(const WireBytes&)>& visit) {
  for (const Type* type : exported_types()) {
    if (type->form != Form::kUnion) {
      visit(bytes_of(*type, nullptr, std::string(type->name)));
      continue;
    }
    // One arm may have several discriminators.
    for (const Member& arm : type->members) {
      visit(bytes_of(*type, &arm, std::string(type->name) + "." + arm.name + "=" + std::to_string(arm.tag)));
    }
  }
}

std::vector<WireDigest> wire_digests() {
  std::vector<WireDigest> digests;
  for_each_wire_bytes([&](const WireBytes& bytes) {
    digests.push_back(
        {bytes.name, bytes.fixed ? digest_of(*bytes.fixed) : "-", digest_of(bytes.tagged), digest_of(bytes.masked)});
  });
  return digests;
}

DigestRecord DigestRecord::read(std::istream& in) {
  DigestRecord record;
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty() || text.front() == '#') continue;
    std::istringstream fields(text);
    Line line;
    fields >> line.digest.name >> line.order >> line.digest.fixed >> line.digest.tagged >> line.digest.masked;
    record.lines_.push_back(std::move(line));
  }
  return record;
}

/// Aligns every column but the last.
void DigestRecord::write(std::ostream& out) const {
  std::array<size_t, 4> widths{};
  const auto columns = [](const Line& line) {
    return std::array{&line.digest.name, &line.order, &line.digest.fixed, &line.digest.tagged};
  };
  for (const Line& line : lines_) {
    std::ranges::transform(columns(line), widths, widths.begin(),
                           [](const std::string* column, size_t width) { return std::max(width, column->size()); });
  }
  constexpr size_t kGap = 2;
  out << kHeading;
  for (const Line& line : lines_) {
    const auto cells = columns(line);
    for (size_t i = 0; i < cells.size(); ++i) out << *cells[i] << std::string(widths[i] - cells[i]->size() + kGap, ' ');
    out << line.digest.masked << '\n';
  }
}

void DigestRecord::update(const std::vector<WireDigest>& here) {
  std::vector<Line> lines;
  for (const WireDigest& digest : here) {
    const Line* const other = line_of(digest.name, kOther);
    if (other != nullptr && other->digest == digest) {
      lines.push_back({"any", digest});
      continue;
    }
    // Little-endian first.
    const Line mine{kHere, digest};
    if (other == nullptr) {
      lines.push_back(mine);
    } else if (std::endian::native == std::endian::big) {
      lines.insert(lines.end(), {{kOther, other->digest}, mine});
    } else {
      lines.insert(lines.end(), {mine, {kOther, other->digest}});
    }
  }
  lines_ = std::move(lines);
}

const WireDigest* DigestRecord::find(const std::string& name) const {
  const Line* const line = line_of(name, kHere);
  return line != nullptr ? &line->digest : nullptr;
}

std::vector<std::string> DigestRecord::names_missing_from(const std::vector<WireDigest>& here) const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    const bool known = std::ranges::find(here, line.digest.name, &WireDigest::name) != here.end();
    if (!known && std::ranges::find(names, line.digest.name) == names.end()) names.push_back(line.digest.name);
  }
  return names;
}

std::vector<std::string> DigestRecord::wide_names_split_by_order() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.order == "any" || std::ranges::find(names, line.digest.name) != names.end()) continue;
    // An arm's line is named after its union.
    const std::string_view type_name = std::string_view(line.digest.name).substr(0, line.digest.name.find('.'));
    const auto type = std::ranges::find(exported_types(), type_name, &Type::name);
    if (type != exported_types().end() && !(*type)->in_host_order) names.push_back(line.digest.name);
  }
  return names;
}

const DigestRecord::Line* DigestRecord::line_of(const std::string& name, const char* order) const {
  const auto found = std::ranges::find_if(lines_, [&](const Line& line) {
    return line.digest.name == name && (line.order == "any" || line.order == order);
  });
  return found != lines_.end() ? &*found : nullptr;
}

const char* const kRecordedDigests = KMCHAN_RECORDED_DIGESTS;

}  // namespace kmchan::catalog
