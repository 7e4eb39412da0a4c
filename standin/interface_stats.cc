// Statistics and alarms. This kernel forwards nothing, so every counter is 0 and no alarm is ever raised.
#include <kmchan/ifd_stats.h>
#include <kmchan/iff.h>
#include <kmchan/ifl_stats.h>

#include "channel/reply.h"
#include "interfaces.h"

namespace kmstandin {
namespace {

using kmchan::text_view;

template <class T>
std::string_view name_in(const Message& request, size_t length) {
  return kmchan::ByteView(request.bytes().data(), request.bytes().size()).text(sizeof(T), length);
}

/// A name as a variable part: with its NUL, and filled up to a word. Stores the length, cutting a name that is too
/// long.
template <class Length>
Blob name_part(std::string_view name, Length& length) {
  name = name.substr(0, std::numeric_limits<Length>::max() - 1U);
  length = static_cast<Length>(name.size() + 1);
  Blob part(kmchan::round_up(length));
  std::ranges::copy(name, part.begin());
  return part;
}

/// The object at `key`, or for KMLIB_OP_GETNEXT the one after it.
template <class Key, class T>
const T* object_for(const Store<Key, T>& store, const std::optional<Key>& key, uint8_t op) {
  if (!key) return nullptr;
  if (op != KMLIB_OP_GETNEXT) return store.find(*key);
  const auto next = store.objects().upper_bound(*key);
  return next != store.objects().end() ? store.find(next->first) : nullptr;
}

/// The answer to an asynchronous request, too, goes to the sender alone.
template <class T>
Answer answer_with(const T& fixed, const Blob& tail = {}) {
  if (kmchan::is_get(fixed.hdr.rtsh_op)) return {.replies = {Message::native(fixed, tail)}};
  return {.error = fixed.hdr.rtsh_op == KMLIB_OP_CLEAR ? 0 : KMLIB_EOPNOTSUPP};
}

}  // namespace

Answer Interfaces::serve_device_stats(const Message& request) const {
  auto stats = request.native_as<kmlib_ifdstats_msg>();
  const auto index = device_index(stats.ifdsm_index, name_in<kmlib_ifdstats_msg>(request, stats.ifdsm_name_len));
  const ifdev_msg* device = object_for(devices_, index, stats.hdr.rtsh_op);
  if (device == nullptr) return {.error = KMLIB_ENOENT};
  stats.ifdsm_index = device->ifdm_index;
  const Blob name = name_part(text_view(device->ifdm_name, device->ifdm_name_len), stats.ifdsm_name_len);
  return answer_with(stats, name);
}

Answer Interfaces::serve_alarms(const Message& request) const {
  auto alarms = request.native_as<kmlib_ifdalarm_msg>();
  const auto index = device_index(alarms.ifda_index, name_in<kmlib_ifdalarm_msg>(request, alarms.ifda_name_len));
  const ifdev_msg* device = object_for(devices_, index, alarms.hdr.rtsh_op);
  if (device == nullptr) return {.error = KMLIB_ENOENT};
  alarms.ifda_index = device->ifdm_index;
  const Blob name = name_part(text_view(device->ifdm_name, device->ifdm_name_len), alarms.ifda_name_len);
  return answer_with(alarms, name);
}

Answer Interfaces::serve_unit_stats(const Message& request) const {
  auto stats = request.native_as<kmlib_iflstats_msg>();
  const std::string_view device = name_in<kmlib_iflstats_msg>(request, stats.iflsm_name_len);
  const ifl_msg* unit = object_for(units_, unit_index(stats.iflsm_index, device, stats.iflsm_unit), stats.hdr.rtsh_op);
  if (unit == nullptr) return {.error = KMLIB_ENOENT};
  stats.iflsm_index = unit->idx.idx_value;
  stats.iflsm_unit = unit->unit;
  stats.iflsm_stats_len = sizeof(kmlib_ifl_counters);
  Blob tail = name_part(text_view(unit->name, unit->name_len), stats.iflsm_name_len);
  tail.resize(tail.size() + sizeof(kmlib_ifl_counters));
  return answer_with(stats, tail);
}

Answer Interfaces::serve_family_stats(const Message& request) const {
  auto stats = request.native_as<kmlib_iffstats_msg>();
  const std::optional key = FamilyKey{stats.iffsm_index, stats.iffsm_af};
  const iff_msg* family = object_for(families_, key, stats.hdr.rtsh_op);
  if (family == nullptr) return {.error = KMLIB_ENOENT};
  stats.iffsm_index = family->idx.idx_value;
  stats.iffsm_af = family->af;
  return answer_with(stats);
}

}  // namespace kmstandin
