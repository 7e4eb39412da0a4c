/*
 * Builds the byte messages, device frames and bulk entries that the channel tests send or inject,
 * and carries out the longer steps of their fixture. Most results shrink to one number or a short
 * string: a device index when a read works, the negated error when it fails. That works because
 * the fixture's kernel echoes each device get, so the index that went out in a request comes back
 * in its reply. Records that the library allocates are read first and released after, through the
 * handle that they came from.
 */
#include "channel/channel_test.h"

#include <kmchan/cos.h>
#include <kmchan/firewall_stats.h>

namespace test {
namespace {

// A reply that points at itself is the mark that the Batch constructor leaves, so no record has
// replaced it; null means that none is expected. Neither may be released or read as a device.
bool has_reply(const kmlib_iov& entry) { return entry.reply != nullptr && entry.reply != &entry.reply; }

}  // namespace

Bytes native(uint8_t type, uint32_t length, uint32_t seq) {
  return native_bytes({.version = 'b', .type = type, .length = length, .seq = seq});
}

Bytes counter_part(uint8_t more, std::string_view data) {
  // The data is padded to a multiple of 4 after 56 bytes: "abc" gives 56 + 4 = 60, while offset 30
  // keeps the unpadded size, 3.
  const auto length = static_cast<uint32_t>(56 + (data.size() + 3) / 4 * 4);
  return native_bytes({'e', 22, 4, 0, length, 0, 0, 56})
      .put(28, more)
      .put<uint16_t>(30, data.size())
      .put_text(56, data);
}

// With the default "abc" the message stays 60 bytes long, but 40 bytes of data from offset 56
// would end at 96.
Bytes short_counter_part(uint8_t more) { return counter_part(more).put<uint16_t>(30, 40); }

Bytes log_part(uint8_t more, uint32_t length) {
  return native_bytes({'e', 23, 4, 0, length, 0, 0, 52}).put<uint8_t>(47, more);
}

Bytes cos_info(uint32_t classes) { return native_bytes({'b', 31, 4, 0, 28, 0, 0, 28}).put(24, classes); }

Bytes statistics(uint32_t first, uint32_t seq) {
  return native_bytes(
             {.version = 'e', .type = KMLIB_TYPE_RTSTATS, .op = 4, .length = 96, .seq = seq, .fixed_length = 52})
      .put<uint16_t>(34, 8)
      .put<uint8_t>(44, 1)
      .put<uint32_t>(56, first);
}

int index_in(kmlib_cookie* on, const void* frame, uint32_t length) {
  void* record = nullptr;
  if (const int error = kmlib_msg_idl_decode(on, frame, length, &record, nullptr)) return -error;
  const int index = index_of(record);
  kmlib_msg_idl_release(on, record, nullptr);
  return index;
}

std::function<int(kmlib_cookie*)> decoding(int (*read)(kmlib_cookie*, void**, uint32_t**)) {
  return [read](kmlib_cookie* on) {
    void* record = nullptr;
    const int error = read(on, &record, nullptr);
    const int index = error != 0 ? -error : index_of(record);
    kmlib_msg_idl_release(on, record, nullptr);
    return index;
  };
}

std::vector<DaemonsRead> daemons_reads() {
  return {
      {"kmlib_msg_read",
       [](kmlib_cookie* on) {
         // The read is told no capacity, as the length goes in as 0, so the buffer has the full
         // message size.
         std::vector<uint8_t> buffer(KMLIB_MSG_SIZE);
         uint32_t length = 0;
         const int error = kmlib_msg_read(on, buffer.data(), &length);
         return error != 0 ? -error : index_in(on, buffer.data(), length);
       }},
      {"kmlib_long_msg_read",
       [](kmlib_cookie* on) {
         void* message = nullptr;
         uint32_t length = 0;
         const int error = kmlib_long_msg_read(on, &message, &length);
         const int index = error != 0 ? -error : index_in(on, message, length);
         kmlib_msg_free(on, message);
         return index;
       }},
      {"kmlib_msg_read_idl", decoding(kmlib_msg_read_idl)},
      {"kmlib_long_msg_read_idl", decoding(kmlib_long_msg_read_idl)},
  };
}

std::vector<Message> messages(const std::vector<Bytes>& parts) { return {parts.begin(), parts.end()}; }

ifdev_msg device(uint16_t index) {
  auto record = record_with<ifdev_msg>({.version = 'j', .type = KMLIB_TYPE_IFDEV, .op = KMLIB_OP_GET});
  record.ifdm_index = index;
  return record;
}

Bytes device_frame(uint16_t index, Encoding encoding) {
  const ifdev_msg record = device(index);
  return bytes_of(Message::framed(&record, encoding));
}

Bytes blob_frame(Bytes blob, Encoding encoding, uint32_t flags) {
  auto record = record_with<gencfg_msg>({.version = 'i', .type = KMLIB_TYPE_GENCFG});
  // The record borrows the blob's bytes, so the by-value parameter must live until the frame has
  // been encoded.
  record.blob = blob.data();
  record.blob_len = blob.length();
  record.flags = flags;
  return bytes_of(Message::framed(&record, encoding));
}

Bytes with_frame_word(Bytes frame, size_t index, uint32_t value) {
  // Writes the low byte first: index 1 with value 88 sets bytes 4 to 7 to 88, 0, 0, 0.
  for (size_t byte = 0; byte < sizeof value; ++byte) frame.at(index * sizeof value + byte) = value >> 8 * byte;
  return frame;
}

// The fixed frame has 144 bytes, 12 of them header. Cut to 100, its length word must say 100 - 12
// = 88, or the frame would look incomplete instead of damaged.
Bytes damaged_device_frame(uint16_t index) { return with_frame_word(Bytes(device_frame(index).data(), 100), 1, 88); }

Batch::Batch(kmlib_cookie* handle, uint32_t count) : requests(count), entries(count), handle_(handle) {
  for (uint32_t i = 0; i < count; ++i) {
    requests[i] = device(static_cast<uint16_t>(i + 1));
    // Entries point into both vectors, so neither may be resized once this loop has run.
    entries[i] = {&requests[i], &entries[i].reply};
  }
}

Batch::~Batch() {
  for (const kmlib_iov& entry : entries) {
    if (has_reply(entry)) kmlib_msg_idl_release(handle_, entry.reply, nullptr);
  }
}

// Call this before write(): afterwards, clearing the pointer would lose a record that the
// destructor has to release.
void Batch::expect_no_reply(size_t index) {
  requests[index].ifdm_hdr.rtsh_op = KMLIB_OP_CHANGE;
  entries[index].reply = nullptr;
}

std::string Batch::outcome() const {
  std::string words;
  for (const kmlib_iov& entry : entries) {
    std::string word = has_reply(entry) ? std::to_string(index_of(entry.reply)) : "";
    if (entry.write_err != 0) word += "w" + std::to_string(entry.write_err);
    if (entry.read_err != 0) word += "r" + std::to_string(entry.read_err);
    // An empty word becomes "-" before it is appended, so entries keep their positions: a reply
    // from device 1, a write error 55 and an entry with nothing give "1 w55 -".
    words += (words.empty() ? "" : " ") + (word.empty() ? "-" : word);
  }
  return words;
}

ChannelTest::ChannelTest() {
  take_system_log();
  kernel.serve(KMLIB_TYPE_IFDEV, [](const Message& request) {
    return request.header().rtsh_op == KMLIB_OP_GET ? kmstandin::Answer{.replies = {request}} : kmstandin::Answer{};
  });
}

ChannelTest::~ChannelTest() {
  // The handle must still be open here, since the messages are freed through it.
  for (void* message : kept_) kmlib_msg_free(handle, message);
}

Bytes ChannelTest::option(int number, int level) const {
  const kmstandin::Blob value = kernel.option(handle->fd, level, number).value();
  return {value.data(), value.size()};
}

uint32_t ChannelTest::give_up_on_statistics(kmlib_cookie* on, long milliseconds) {
  // This silent answer stays in force after the return. Earlier requests are then dropped, so that
  // the number returned belongs to the request made below.
  kernel.serve(KMLIB_TYPE_RTSTATS, [](const Message&) { return kmstandin::Answer{}; });
  kernel.take_requests();
  kmlib_rtstats stats{};
  // The whole wait goes into the microseconds field, so it should stay below 1000 milliseconds.
  const timeval timeout{0, milliseconds * 1000};
  EXPECT_EQ(kmlib_rtstats_get(on, 0, 0, 0, 0, 8, kPrefix, &stats, &timeout), KMLIB_EAGAIN);
  return sent().header().rtsh_seq;
}

int ChannelTest::device_get(kmlib_cookie* on, uint16_t index) {
  ifdev_msg* device = nullptr;
  const int error = kmlib_ifdm_get_by_index(on, index, KMLIB_OP_GET, &device, nullptr);
  // Success without a record gives 0, which differs from the devices' usual indexes, counted from
  // 1.
  const int got = error != 0 ? -error : device != nullptr ? device->ifdm_index : 0;
  kmlib_msg_idl_release(on, device, nullptr);
  return got;
}

kmlib_cookie* ChannelTest::open_bulk_listener(int32_t room) {
  kmlib_cookie* listener = open_listener();
  EXPECT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  EXPECT_EQ(kmlib_set_sync_mode(listener, 1), 0);
  EXPECT_EQ(kmlib_set_buffers(listener, room, room), 0);
  EXPECT_EQ(kmlib_set_bulk_buffer(listener, room), 0);
  return listener;
}

int ChannelTest::collected(kmlib_cookie* on) {
  kmlib_msg_list_t* list = nullptr;
  const int error = kmlib_get_dfwsm_list(on, &list, nullptr);
  const int got = error != 0 ? -error : list != nullptr ? list->count : 0;
  kmlib_msg_list_free(on, list);
  return got;
}

std::string ChannelTest::batch_of(kmlib_cookie* on, uint16_t count, uint16_t first) {
  Batch batch(on, count);
  // The entries point at these requests, so renumbering them is enough: 3 gets from 10 on, all
  // answered, give "10 11 12".
  for (uint16_t entry = 0; entry < count; ++entry) batch.requests[entry].ifdm_index = first + entry;
  EXPECT_EQ(batch.write(), 0);
  return batch.outcome();
}

void ChannelTest::fail_reads(const kmlib_cookie* on, int count, bool after_write) {
  // The hook keeps its own copy of the descriptor and its own countdown, so it does not touch the
  // handle later.
  kernel.watch([fd = on->fd, left = count, written = !after_write](const kmstandin::SystemCall& made) mutable {
    if (made.fd != fd) return 0;
    if (made.call == Call::kWrite) written = true;
    // The countdown moves on just for a read that is failed: with a count of 2, two reads get
    // ENOBUFS and the third goes through.
    return written && made.call == Call::kRead && left > 0 && left-- > 0 ? KMLIB_ENOBUFS : 0;
  });
}

void ChannelTest::expect_own_answers(kmlib_cookie* on, const std::string& what) {
  ifdev_msg* device = nullptr;
  EXPECT_EQ(kmlib_ifdm_get_by_index(on, 77, KMLIB_OP_GET, &device, nullptr), 0) << what;
  // A missing record compares as 0, so the check fails with its message and the remaining steps
  // still run.
  EXPECT_EQ(device != nullptr ? device->ifdm_index : 0, 77) << what;
  kmlib_msg_idl_release(on, device, nullptr);

  // The native answer has to be scripted before its get, as the fixture itself serves just the
  // device type.
  kernel.reply(Message(cos_info(7)));
  kmlib_cos_info_msg* info = nullptr;
  EXPECT_EQ(kmlib_cim_get(on, KMLIB_OP_GET, &info), 0) << what;
  EXPECT_EQ(info != nullptr ? info->num_fcs : 0, 7U) << what;
  kmlib_msg_free(on, info);

  EXPECT_EQ(kernel.queued(on->fd), 0U) << what;
}

std::vector<int> ChannelTest::take_types() {
  std::vector<int> types;
  // The exchange empties the member before the loop, so the next call reports later notifications
  // alone.
  for (const Notification& seen : std::exchange(notifications, {})) types.push_back(seen.header.rtsh_type);
  return types;
}

}  // namespace test
