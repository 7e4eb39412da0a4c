// How a walk whose next key comes from the kernel knows that it would go round for ever.
#pragma once

#include <cstdint>

namespace kmchan {

/// The keys that one walk asks for. A kernel walks its objects in an order of its own, which the fields of a key need
/// not show: a smaller index can come next and still be progress. So the only sign that a walk stands still is a key
/// that it has asked for already, since asking again would bring the same answer.
///
/// The key just asked is seen at once. Of the ones before, one is kept, and replaced after 1, 2, 4, 8 ... further
/// steps, so that a kernel that leads the walk round a longer loop is caught within a few turns of it, at no cost in
/// memory.
template <class Key>
class WalkKeys {
 public:
  explicit WalkKeys(const Key& first) : asked_(first), kept_(first) {}

  /// Whether the walk may go on to ask for `next`, which is then the key asked.
  bool advance(const Key& next) {
    if (next == asked_ || next == kept_) return false;
    asked_ = next;
    if (++since_kept_ == span_) {
      kept_ = next;
      since_kept_ = 0;
      span_ *= 2;
    }
    return true;
  }

 private:
  Key asked_;
  Key kept_;
  uint64_t since_kept_ = 0;
  uint64_t span_ = 1;
};

}  // namespace kmchan
