// The plain object store behind the services of the framed families.
#pragma once

#include <kmstandin/kernel.h>

namespace kmstandin {

/// The frame of `record` under another operation.
template <class T>
Message with_op(T record, uint8_t op) {
  reinterpret_cast<rts_hdr&>(record).rtsh_op = op;
  return Message::framed(&record);
}

/// Keeps body records of type T in the order of their keys. Each call gives the answer to a request with operation
/// `op`.
template <class Key, class T>
class Store {
 public:
  const T* find(const Key& key) const {
    const auto found = objects_.find(key);
    return found != objects_.end() ? &found->second.template as<T>() : nullptr;
  }

  /// The key of the first object for which `matches` holds.
  template <class Predicate>
  std::optional<Key> key_where(Predicate matches) const {
    for (const auto& [key, object] : objects_) {
      if (matches(object.template as<T>())) return key;
    }
    return std::nullopt;
  }

  const std::map<Key, Message>& objects() const { return objects_; }

  Answer add(const Key& key, const T& record, uint8_t op) {
    return objects_.contains(key) ? Answer{.error = KMLIB_EEXIST}
                                  : keep(key, record, KMLIB_OP_ADD, op == KMLIB_OP_ADD_GET);
  }

  Answer change(const Key& key, const T& record, uint8_t op) {
    return objects_.contains(key) ? keep(key, record, KMLIB_OP_CHANGE, op == KMLIB_OP_CHG_GET)
                                  : Answer{.error = KMLIB_ENOENT};
  }

  Answer remove(const Key& key) {
    const auto removed = objects_.extract(key);
    if (!removed) return {.error = KMLIB_ENOENT};
    return {.notifications = {with_op(removed.mapped().template as<T>(), KMLIB_OP_DELETE)}};
  }

  /// The object at `key`, or for KMLIB_OP_GETNEXT the one after it.
  Answer get(const Key& key, uint8_t op) const {
    const auto found = op == KMLIB_OP_GETNEXT ? objects_.upper_bound(key) : objects_.find(key);
    if (found == objects_.end()) return {.error = KMLIB_ENOENT};
    return {.replies = {with_op(found->second.template as<T>(), op)}};
  }

  /// Whichever of the above the operation asks for.
  Answer apply(const Key& key, const T& record, uint8_t op) {
    switch (op) {
      case KMLIB_OP_ADD:
      case KMLIB_OP_ADD_GET: return add(key, record, op);
      case KMLIB_OP_CHANGE:
      case KMLIB_OP_CHG_GET: return change(key, record, op);
      case KMLIB_OP_DELETE: return remove(key);
      case KMLIB_OP_GET:
      case KMLIB_OP_GETNEXT: return get(key, op);
      default: return {.error = KMLIB_EOPNOTSUPP};
    }
  }

  /// All frames back to back, as a walk through a kernel variable returns them.
  Blob dump() const {
    Blob all;
    for (const auto& [key, object] : objects_) {
      const Message frame = with_op(object.template as<T>(), KMLIB_OP_GET);
      all.insert(all.end(), frame.bytes().begin(), frame.bytes().end());
    }
    return all;
  }

 private:
  Answer keep(const Key& key, const T& record, uint8_t event, bool answered) {
    const Message kept = with_op(record, event);
    objects_.insert_or_assign(key, kept);
    Answer answer{.notifications = {kept}};
    if (answered) answer.replies = {kept};
    return answer;
  }

  std::map<Key, Message> objects_;
};

}  // namespace kmstandin
