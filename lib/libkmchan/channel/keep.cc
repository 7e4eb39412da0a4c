#include "channel/keep.h"

#include <new>
#include <utility>

#include "async/registration.h"
#include "channel/judge.h"
#include "channel/sweep.h"

/// One kept message, in a block of its own: its wire bytes from the block's start, and behind them this node, which
/// links it and goes with the block. A native one's handler, or a daemon's read, is handed the block as it is, as a
/// block of kmlib_size_alloc(). A native one is also found by its key, its object type and number: the kept messages of
/// one key are chained in the order they came, and the first of them stands in the bucket of the key's hash.
struct kmlib_kept {
  kmlib_kept* next;  ///< the next one to come, of any key
  kmlib_kept* prev;
  kmlib_kept* same_next;    ///< the next one of its key
  kmlib_kept* same_last;    ///< for the first of its key: the last of it
  kmlib_kept* bucket_next;  ///< for the first of its key: the first of the next key in its bucket
  uint64_t key;             ///< for a native one
  uint32_t length;
  uint32_t stamp;  ///< when it was kept, among all that the handle keeps; it wraps, and only its distance counts
  void* bytes;     ///< the block, which starts with them
  void* record;    ///< for a frame: its decoded record, so that it is decoded once
};

namespace kmchan {

namespace {

/// A reader that keeps no message holds no memory for them, and asks the socket's size afresh for the next it keeps.
void tidy(kmlib_cookie* handle) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr || reader->first != nullptr || reader->later_first != nullptr ||
      reader->daemons_first != nullptr) {
    return;
  }
  kmhost_free(std::exchange(reader->buckets, nullptr));
  reader->keys = 0;
  reader->limit = 0;
}

/// The offset of a kept message's node in its block, behind its bytes.
constexpr size_t node_offset(uint32_t length) {
  return (size_t{length} + alignof(kmlib_kept) - 1) / alignof(kmlib_kept) * alignof(kmlib_kept);
}

/// A block that holds a copy of `message` and, behind it, its node, which links nothing yet; null without memory. One
/// block for both halves what keeping costs. The message is copied whole and the node set whole, and nobody reads the
/// few bytes between them, so the block is not zeroed.
kmlib_kept* new_node(kmlib_cookie* handle, ByteView message, uint64_t key) {
  const auto length = static_cast<uint32_t>(message.size());
  const size_t offset = node_offset(length);
  void* block = allocate_unzeroed(handle, static_cast<uint32_t>(offset + sizeof(kmlib_kept)));
  if (block == nullptr) return nullptr;
  message.copy_to(block);
  auto* node = new (static_cast<uint8_t*>(block) + offset) kmlib_kept{};
  node->key = key;
  node->length = length;
  node->bytes = block;
  return node;
}

/// How many bytes of notifications a handle may keep: as many as its socket may hold.
size_t kept_limit(kmlib_cookie* handle, kmlib_reader& reader) {
  if (handle->rbuf_sz != 0) return handle->rbuf_sz;
  if (reader.limit == 0) {
    uint32_t length = sizeof reader.limit;
    const int saved_errno = errno;
    if (kmhost_getsockopt(handle->fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &reader.limit, &length) != 0) {
      reader.limit = 0;
    }
    errno = saved_errno;
  }
  return reader.limit != 0 ? reader.limit : KMLIB_SOCKET_BUFFER_SIZE;
}

constexpr uint64_t key_of(uint8_t type, uint32_t number) { return uint64_t{type} << 32 | number; }

/// The bucket of `key`: the top bits of a multiplicative hash.
kmlib_kept** bucket_of(const kmlib_reader& reader, uint64_t key) {
  constexpr uint64_t kGolden = 0x9e3779b97f4a7c15;
  return &reader.buckets[(key * kGolden) >> (64 - reader.bucket_bits)];
}

kmlib_kept* first_of_key(const kmlib_reader& reader, uint64_t key) {
  if (reader.buckets == nullptr) return nullptr;
  kmlib_kept* group = *bucket_of(reader, key);
  while (group != nullptr && group->key != key) group = group->bucket_next;
  return group;
}

/// Doubles the buckets once there are as many keys, so that a bucket holds one key or so. Without memory the buckets
/// stay as they are, and still find every key. Returns false only if there are no buckets at all.
bool make_room_for_a_key(kmlib_reader& reader) {
  const size_t count = reader.buckets != nullptr ? size_t{1} << reader.bucket_bits : 0;
  if (reader.keys < count) return true;
  const uint8_t bits = count != 0 ? reader.bucket_bits + 1 : 4;
  Owned<kmlib_kept*> buckets = allocate<kmlib_kept*>(sizeof(kmlib_kept*) << bits);
  if (!buckets) return reader.buckets != nullptr;
  kmlib_kept** const old = std::exchange(reader.buckets, buckets.release());
  reader.bucket_bits = bits;
  for (size_t index = 0; index < count; ++index) {
    for (kmlib_kept* group = old[index]; group != nullptr;) {
      kmlib_kept* const next = std::exchange(group->bucket_next, nullptr);
      kmlib_kept** const bucket = bucket_of(reader, group->key);
      group->bucket_next = *bucket;
      *bucket = group;
      group = next;
    }
  }
  kmhost_free(old);
  return true;
}

void add_to_index(kmlib_reader& reader, kmlib_kept* node) {
  if (kmlib_kept* group = first_of_key(reader, node->key)) {
    group->same_last->same_next = node;
    group->same_last = node;
    return;
  }
  kmlib_kept** const bucket = bucket_of(reader, node->key);
  node->same_last = node;
  node->bucket_next = *bucket;
  *bucket = node;
  ++reader.keys;
}

/// Takes `node`, the first kept of its key, out of the buckets.
void remove_from_index(kmlib_reader& reader, kmlib_kept* node) {
  kmlib_kept** link = bucket_of(reader, node->key);
  while (*link != node) link = &(*link)->bucket_next;
  if (kmlib_kept* next = node->same_next) {
    next->same_last = node->same_last;
    next->bucket_next = node->bucket_next;
    *link = next;
  } else {
    *link = node->bucket_next;
    --reader.keys;
  }
}

/// Takes `node` off the handle and hands over its bytes.
Kept take_node(kmlib_cookie* handle, kmlib_kept* node) {
  kmlib_reader& reader = *handle->reader;
  (node->prev != nullptr ? node->prev->next : reader.first) = node->next;
  (node->next != nullptr ? node->next->prev : reader.last) = node->prev;
  if (!is_frame({node->bytes, node->length})) remove_from_index(reader, node);
  reader.bytes -= node->length;
  // The node lies in the block that is handed over.
  Kept kept{Owned<void>(node->bytes), node->length, Owned<void>(node->record)};
  tidy(handle);
  return kept;
}

/// A list of what is kept apart from the notifications, first to last.
struct Apart {
  kmlib_kept*& first;
  kmlib_kept*& last;
};

Apart later_parts(kmlib_reader& reader) { return {reader.later_first, reader.later_last}; }
Apart daemons_answers(kmlib_reader& reader) { return {reader.daemons_first, reader.daemons_last}; }

void append(Apart list, kmlib_kept* node) {
  (list.last != nullptr ? list.last->next : list.first) = node;
  list.last = node;
}

/// Takes the first of a list of what is kept apart.
Kept take_first(kmlib_cookie* handle, Apart list) {
  kmlib_kept* const node = list.first;
  list.first = node->next;
  if (list.first == nullptr) list.last = nullptr;
  handle->reader->bytes -= node->length;
  Kept kept{Owned<void>(node->bytes), node->length, nullptr};
  tidy(handle);
  return kept;
}

/// Whether `first` came before `second`, either of which may be null.
bool came_first(const kmlib_kept* first, const kmlib_kept* second) {
  return first != nullptr && (second == nullptr || static_cast<int32_t>(first->stamp - second->stamp) < 0);
}

}  // namespace

/// Takes the first kept message that `awaited` is, in the order they came; empty if there is none. Only a daemon's
/// read of anything and the parts of an answer look at what is kept, and both find it at once: a daemon's read takes
/// the first notification, or answer of its own, and never a part kept for a collector.
Kept take_kept_for(kmlib_cookie* handle, const Awaited& awaited) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr) return {};
  if (awaited.kind == Awaited::Kind::kPart && reader->later_first != nullptr &&
      is_part_of_later_answer(handle, awaited.type, awaited.number)) {
    return take_first(handle, later_parts(*reader));
  }
  // A daemon's read takes the notifications and the answers to its own writes, in the order they came.
  if (awaited.kind == Awaited::Kind::kAnything && came_first(reader->daemons_first, reader->first)) {
    return take_first(handle, daemons_answers(*reader));
  }
  if (reader->first == nullptr) return {};
  if (awaited.kind == Awaited::Kind::kAnything) return take_node(handle, reader->first);
  if (awaited.type == kAnyType || awaited.kind == Awaited::Kind::kFrame) return {};
  kmlib_kept* found = first_of_key(*reader, key_of(static_cast<uint8_t>(awaited.type), awaited.number));
  return found != nullptr ? take_node(handle, found) : Kept{};
}

int decode_notification(kmlib_cookie* handle, ByteView frame, Owned<void>& record) {
  void* decoded = nullptr;
  if (const int error =
          kmlib_msg_idl_decode(handle, frame.data(), static_cast<uint32_t>(frame.size()), &decoded, nullptr)) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to decode the msg: error (%d)\n", error);
    return error;
  }
  record.reset(decoded);
  return 0;
}

namespace {

/// Frees `node`, a native one kept behind `before` among those of `group`'s key, which it leaves.
void drop_behind(kmlib_reader& reader, kmlib_kept* group, kmlib_kept* before, kmlib_kept* node) {
  (node->prev != nullptr ? node->prev->next : reader.first) = node->next;
  (node->next != nullptr ? node->next->prev : reader.last) = node->prev;
  before->same_next = node->same_next;
  if (group->same_last == node) group->same_last = before;
  reader.bytes -= node->length;
  // The node lies in its block.
  const Owned<void> block(node->bytes);
}

}  // namespace

uint32_t drop_kept_parts(kmlib_cookie* handle, ByteView message) {
  if (handle->reader == nullptr || is_frame(message) || message.size() < kNativeHeaderSize) return 0;
  const kmlib_native_hdr header = header_of(message.data());
  if (more_at(header.rtsh_type) == 0) return 0;
  const uint64_t key = key_of(header.rtsh_type, header.rtsh_seq);
  kmlib_kept* const group = first_of_key(*handle->reader, key);
  if (group == nullptr) return 0;
  // The parts of this answer are the last of its key to be kept: behind the last part of any earlier answer of the
  // same number, which stays, as the answers of a handle used by statistics are all numbered 0.
  kmlib_kept* before = nullptr;
  for (kmlib_kept* node = group; node != nullptr; node = node->same_next) {
    if (is_last_part({node->bytes, node->length})) before = node;
  }
  uint32_t dropped = 0;
  if (before == nullptr) {
    while (kmlib_kept* node = first_of_key(*handle->reader, key)) {
      take_node(handle, node);
      ++dropped;
    }
    return dropped;
  }
  while (kmlib_kept* node = before->same_next) {
    drop_behind(*handle->reader, group, before, node);
    ++dropped;
  }
  return dropped;
}

void lose_part(kmlib_cookie* handle, ByteView message, int error, bool handed_out) {
  const bool later = is_part_of_later_answer(handle, message);
  if (later) handle->later_lost = 1;
  // The collection of the answer collected later drops the rest of it itself.
  fail_answer_of(handle, message, error, later ? 0 : drop_kept_parts(handle, message), !later || handed_out);
}

namespace {

/// For a message that could not be kept: a daemon's own answer is no one else's to fail.
void lost(kmlib_cookie* handle, ByteView message, bool for_daemon) {
  if (!for_daemon) return lose_part(handle, message, KMLIB_ENOMEM, false);
  if (is_part_of_later_answer(handle, message)) handle->later_lost = 1;
}

}  // namespace

void keep(kmlib_cookie* handle, ByteView message, bool for_daemon) {
  if (message.empty()) return;
  const bool framed = is_frame(message);
  const kmlib_native_hdr header = framed ? kmlib_native_hdr{} : header_of(message.data());
  const auto type = static_cast<unsigned>(framed ? frame_word(message, 2) : header.rtsh_type);
  // A part of the answer collected later is its collector's, and a daemon's own answer is its own, on any handle: each
  // is kept apart. A notification is kept only for the handlers of an asynchronous record, and a native one is found
  // by its key.
  const bool part = is_part_of_later_answer(handle, message);
  const bool awaited = part || for_daemon;
  const bool keyed = !framed && !awaited;
  if (!awaited && !is_asynchronous(handle)) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "passed over a notification of type %u: the handle has no handlers for it\n",
              type);
    return;
  }
  // Whatever drops it does so before its sequence check, as a full socket would, so that the check of the next one
  // shows the gap.
  // A part of an answer collected later that is dropped leaves that answer with a gap that its parts do not show.
  kmlib_reader& reader = *handle->reader;
  const size_t limit = kept_limit(handle, reader);
  if (message.size() > limit || reader.bytes > limit - message.size()) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "dropped async message of type %u: no room to keep its %u bytes\n", type,
              static_cast<unsigned>(message.size()));
    lost(handle, message, for_daemon);
    tidy(handle);
    return;
  }
  kmlib_kept* const node = new_node(handle, message, key_of(header.rtsh_type, header.rtsh_seq));
  Owned<void> block(node != nullptr ? node->bytes : nullptr);
  if (!block || (keyed && !make_room_for_a_key(reader))) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "dropped async message of type %u: no memory to keep it\n", type);
    lost(handle, message, for_daemon);
    tidy(handle);
    return;
  }
  if (framed && !awaited) {
    // Only a frame that decodes counts in the stream's numbering, and it counts where it came. Its record is kept
    // with it, for its handler.
    Owned<void> record;
    if (decode_notification(handle, message, record) != 0) {
      tidy(handle);
      return;
    }
    node->record = record.release();
    ++handle->seq;
  } else if (!awaited) {
    check_stream_number(handle, message.data());
  }
  // The callbacks of the check and of the reports may have ended the handle's notifications, and with them what it
  // kept: what is kept now is looked at again.
  if ((!awaited && !is_asynchronous(handle)) || (keyed && !make_room_for_a_key(reader))) {
    kmhost_free(node->record);
    tidy(handle);
    return;
  }
  reader.bytes += node->length;
  node->bytes = block.release();
  node->stamp = reader.stamps++;
  if (awaited) return append(part ? later_parts(reader) : daemons_answers(reader), node);
  node->prev = reader.last;
  (reader.last != nullptr ? reader.last->next : reader.first) = node;
  reader.last = node;
  if (keyed) add_to_index(reader, node);
}

Kept take_kept(kmlib_cookie* handle) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr) return {};
  // The parts of the answer collected later wait for their collector; on a statistics user's handle they are numbered
  // 0, as the answers for its handler are, cannot be told from those, and are handed out with the notifications, in
  // the order they came.
  if (!collected_apart(handle) && came_first(reader->later_first, reader->first)) {
    return take_first(handle, later_parts(*reader));
  }
  return reader->first != nullptr ? take_node(handle, reader->first) : Kept{};
}

bool has_kept(const kmlib_cookie* handle) {
  const kmlib_reader* reader = handle->reader;
  return reader != nullptr &&
         (reader->first != nullptr || (reader->later_first != nullptr && !collected_apart(handle)));
}

void drop_kept(kmlib_cookie* handle) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr) return;
  while (kmlib_kept* kept = reader->first) {
    reader->first = kept->next;
    reader->bytes -= kept->length;
    kmhost_free(kept->record);
    // The node goes with the block.
    kmhost_free(kept->bytes);
  }
  reader->last = nullptr;
  kmhost_free(std::exchange(reader->buckets, nullptr));
  reader->keys = 0;
  tidy(handle);
}

void forget_kept_limit(kmlib_cookie* handle) {
  if (handle->reader != nullptr) handle->reader->limit = 0;
}

void keep_parts(kmlib_cookie* handle, uint8_t type, uint32_t number, kmlib_msg_list_t* parts) {
  kmlib_reader& reader = *handle->reader;
  kmlib_msg_list_free(handle, std::exchange(reader.parts, parts));
  reader.parts_type = type;
  reader.parts_number = number;
}

kmlib_msg_list_t* take_parts(kmlib_cookie* handle, uint8_t type, uint32_t number) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr || reader->parts == nullptr || reader->parts_type != type || reader->parts_number != number) {
    return nullptr;
  }
  return std::exchange(reader->parts, nullptr);
}

void end_collection(kmlib_cookie* handle) {
  if (handle->collects_later != 0 && handle->reader != nullptr) {
    const Awaited part = Awaited::part(KMLIB_TYPE_DFWSTATS, handle->later_seq);
    for (Kept kept = take_kept_for(handle, part); kept.message; kept = take_kept_for(handle, part)) {
      report_dropped(handle, {kept.message.get(), kept.length});
    }
  }
  handle->collects_later = 0;
}

void drop_parts(kmlib_cookie* handle) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr) return;
  // The parts that a collection found, and those that came for the next collection and wait among what is kept.
  uint32_t count = 0;
  uint32_t number = handle->later_seq;
  if (kmlib_msg_list_t* parts = std::exchange(reader->parts, nullptr)) {
    count = parts->count;
    number = reader->parts_number;
    kmlib_msg_list_free(handle, parts);
  }
  if (handle->collects_later != 0) {
    const Awaited part = Awaited::part(KMLIB_TYPE_DFWSTATS, handle->later_seq);
    for (Kept kept = take_kept_for(handle, part); kept.message; kept = take_kept_for(handle, part)) ++count;
  }
  if (count == 0) return;
  kmlib_err(handle, KMLIB_LEVEL_ERROR,
            "dropped %u parts of an answer of type %u to request %u: the rest of it was never collected\n", count,
            static_cast<unsigned>(KMLIB_TYPE_DFWSTATS), number);
}

void drop_parts_and_answers(kmlib_cookie* handle) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr) return;
  while (reader->later_first != nullptr) take_first(handle, later_parts(*reader));
  while (reader->daemons_first != nullptr) take_first(handle, daemons_answers(*reader));
}

}  // namespace kmchan
