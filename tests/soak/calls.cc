/*
 * Gathers the call rows of all families into one table, and holds the small helpers with which
 * those rows choose devices and word their expected outcomes.
 */
#include "soak/call_rows.h"

namespace test::soak {

std::string result(int error) { return std::to_string(error); }

uint16_t soak_device(Random& random) { return static_cast<uint16_t>(random.between(1, kDevices)); }

// One draw in kDevices + 1 gives the control device, so it comes up as often as each soak device.
uint16_t device_to_read(Random& random) { return random.one_in(kDevices + 1) ? kControlDevice : soak_device(random); }

// The control device counts as there without an entry in `world.devices`.
bool has_device(const World& world, uint32_t index) { return index == kControlDevice || world.devices.contains(index); }

std::vector<Signature> telling(bool made, const Signature& notification) {
  return made ? std::vector<Signature>{notification} : std::vector<Signature>{};
}

// `damaged_batch` depends on this: a handle that hears keeps a stray frame, where a plain one
// fails the entry.
bool hears(Role role) { return role == Role::kStats || role == Role::kListener; }

std::string stood_in_place(uint8_t type) {
  return "ERROR a frame of type " + result(type) + " stood in the place of an answer\n";
}

// The kind of damage makes no difference: the outcome is KMLIB_EAGAIN with no reports.
std::function<Outcome(const Damage& damage)> damaged_single_get() {
  return [](const Damage&) { return Outcome{result(KMLIB_EAGAIN)}; };
}

const std::vector<CallRow>& call_table() {
  static const std::vector<CallRow> rows = concatenated<CallRow>(
      {device_rows(), route_rows(), next_hop_rows(), blob_rows(), part_rows(), bulk_rows(), lookup_rows(),
       listener_rows(), hearing_rows(), kind_change_rows(), daemon_read_rows(), unanswered_rows(), late_bound_rows(),
       wrap_rows(), burst_rows(), several_answers_rows(), short_frame_rows(), exchange_rows()});
  return rows;
}

}  // namespace test::soak
