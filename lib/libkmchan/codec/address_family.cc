// Both numberings agree up to 36. Beyond that the local one uses only odd numbers, which the wire counts off one by
// one, leaving out 42.
#include <kmchan/sockaddr.h>
#include <syslog.h>

namespace {

constexpr unsigned kLastShared = 36;
constexpr unsigned kLocalCount = 142;
constexpr unsigned kWireCount = 90;
constexpr unsigned kFirstOddLocal = 39;
constexpr unsigned kUnusedWire = 42;

/// Local numbers inside the shared range that are never sent.
constexpr bool is_local_only(unsigned local) { return local == 21 || local == 22; }

[[gnu::cold]] uint8_t pass_through(const char* function, uint8_t family) {
  syslog(LOG_CRIT, "%s: Invalid address family %d", function, family);
  return family;
}

}  // namespace

uint8_t rts_encode_af(uint32_t family) {
  const auto local = static_cast<uint8_t>(family);
  if (local >= kLocalCount) return pass_through(__func__, local);
  if (local <= kLastShared) return is_local_only(local) ? KMLIB_AF_UNSPEC : local;
  if (local < kFirstOddLocal || local % 2 == 0) return KMLIB_AF_UNSPEC;
  const unsigned wire = kLastShared + 1 + (local - kFirstOddLocal) / 2;
  return static_cast<uint8_t>(wire < kUnusedWire ? wire : wire + 1);
}

uint8_t rts_decode_af(uint32_t family) {
  const auto wire = static_cast<uint8_t>(family);
  if (wire >= kWireCount) return pass_through(__func__, wire);
  if (wire <= kLastShared) return wire;
  if (wire == kUnusedWire) return KMLIB_AF_UNSPEC;
  const unsigned position = wire - (kLastShared + 1) - (wire < kUnusedWire ? 0 : 1);
  return static_cast<uint8_t>(kFirstOddLocal + 2 * position);
}
