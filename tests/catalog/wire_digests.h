// A short record of the bytes that every type puts on the wire, so that a change to a schema or to the schema compiler
// that moves any of them shows, and names the types it moved.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kmchan::catalog {

/// What a type, or one arm of a union, encodes to on this host. Each record is filled with random values of a seed
/// that its name gives, so that adding a type changes no other.
struct WireBytes {
  std::string name;                           ///< "type", or "type.arm=discriminator"
  std::optional<std::vector<uint8_t>> fixed;  ///< none without a fixed layout
  std::vector<uint8_t> tagged;
  std::vector<uint8_t> masked;  ///< tagged, with a mask that selects some of the fields
};

/// Calls `visit` with those of every exported type, and of every arm, in the catalog's order.
void for_each_wire_bytes(const std::function<void(const WireBytes&)>& visit);

/// The same in short: each encoding as "size:hash", the hash being the 64-bit FNV-1a of its bytes in hexadecimal, and
/// "-" for a fixed layout that the type does not have.
struct WireDigest {
  std::string name;
  std::string fixed;
  std::string tagged;
  std::string masked;

  bool operator==(const WireDigest&) const = default;
};

std::vector<WireDigest> wire_digests();

/// Those of a little-endian and of a big-endian host. The compact and native dialects travel in host order, so their
/// types have a line for each order; most types have one line, of the order "any".
class DigestRecord {
 public:
  static DigestRecord read(std::istream& in);
  void write(std::ostream& out) const;

  /// Puts in this host's digests, keeps the other order's where it knows them, and drops the types that are gone.
  void update(const std::vector<WireDigest>& here);
  /// The digest recorded for this host's order, or null.
  const WireDigest* find(const std::string& name) const;
  /// Those of the names that `here` does not have.
  std::vector<std::string> names_missing_from(const std::vector<WireDigest>& here) const;
  /// The names of types, or of their arms, that have a line of one byte order though they are of the wide dialect,
  /// whose bytes are the same on every host. Such a line comes of a change that made them depend on the host, and
  /// an update of the record on that host alone.
  std::vector<std::string> wide_names_split_by_order() const;

 private:
  struct Line {
    std::string order;  ///< "any", "little" or "big"
    WireDigest digest;
  };

  static constexpr const char* kHere = std::endian::native == std::endian::big ? "big" : "little";
  static constexpr const char* kOther = std::endian::native == std::endian::big ? "little" : "big";

  const Line* line_of(const std::string& name, const char* order) const;

  std::vector<Line> lines_;
};

/// The committed record, as the test reads it and the wire_digests program writes it.
extern const char* const kRecordedDigests;

}  // namespace kmchan::catalog
