// What the tests of the channel share: a few messages, and ways to look at a socket and at the system log.
#pragma once

#include <kmchan/bulk.h>
#include <kmchan/gencfg.h>
#include <kmchan/ifd.h>
#include <kmchan/route_stats.h>

#include <functional>

#include "support/kernel_test.h"
#include "support/system_log.h"

namespace test {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::StartsWith;

using Reports = std::vector<std::string>;

/// A native message of `length` bytes that is zero after its header.
Bytes native(uint8_t type, uint32_t length, uint32_t seq = 1);

/// A part of a counter answer; `more` 1 says that another follows.
Bytes counter_part(uint8_t more, std::string_view data = "abc");

/// A part that says it holds more data than it does.
Bytes short_counter_part(uint8_t more);

Bytes log_part(uint8_t more, uint32_t length = 52);

/// What the kernel answers to a get of its class-of-service information.
Bytes cos_info(uint32_t classes);

/// The prefix of 8 bits whose route statistics the tests ask for.
constexpr uint8_t kPrefix[4] = {10};

/// Route statistics for that prefix whose first counter is `first`, numbered `seq`.
Bytes statistics(uint32_t first, uint32_t seq = 0);

/// The index of the device in a frame that a daemon's read got, or minus the error of its decode.
int index_in(kmlib_cookie* on, const void* frame, uint32_t length);

/// A decoding read that gives the index of the device that it decoded, or minus its error.
std::function<int(kmlib_cookie*)> decoding(int (*read)(kmlib_cookie*, void**, uint32_t**));

/// A daemon's own read of one message, which gives the index of the device whose frame it read, or minus its error.
struct DaemonsRead {
  const char* what;
  std::function<int(kmlib_cookie*)> read;
};

/// The daemon's reads that need no arena: the two plain ones and the two that decode.
std::vector<DaemonsRead> daemons_reads();

std::vector<Message> messages(const std::vector<Bytes>& parts);

/// A get of the device with `index`, as a record and as a frame.
ifdev_msg device(uint16_t index);
Bytes device_frame(uint16_t index, Encoding encoding = Encoding::kFixed);

/// The frame of a configuration object with `blob`.
Bytes blob_frame(Bytes blob, Encoding encoding = Encoding::kFixed, uint32_t flags = 0);

/// `frame` with another value in one of the three little-endian words that start it.
Bytes with_frame_word(Bytes frame, size_t index, uint32_t value);

/// A whole frame of a device whose body is cut short, so that it does not decode.
Bytes damaged_device_frame(uint16_t index);

inline uint16_t index_of(const void* record) { return static_cast<const ifdev_msg*>(record)->ifdm_index; }

/// Gets of the devices 1 to `count` as the entries of a bulk write, each expecting a reply.
class Batch {
 public:
  Batch(kmlib_cookie* handle, uint32_t count);
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch();

  int write(uint32_t** masks = nullptr) { return kmlib_msg_writev_idl(handle_, entries.size(), entries.data(), masks); }

  /// Turns an entry into a change, which the kernel does not answer.
  void expect_no_reply(size_t index);

  /// A word for each entry: the index in its reply, "w" or "r" with its write or read error, or "-" for none of these.
  std::string outcome() const;

  std::vector<ifdev_msg> requests;
  std::vector<kmlib_iov> entries;

 private:
  kmlib_cookie* handle_;
};

/// Its kernel answers each get of a device with that request.
class ChannelTest : public KernelTest {
 protected:
  ChannelTest();

  void inject(const kmlib_cookie* to, const Bytes& bytes) { kernel.inject(to->fd, Message(bytes)); }

  /// Queues `bytes` on `to` as its next write is made, ahead of what the kernel answers it: a message that the kernel
  /// sends while it answers, which no look before the request can find.
  void inject_at_write(const kmlib_cookie* to, const Bytes& bytes) {
    kernel.watch(
        [this, fd = to->fd, message = Message(bytes), done = false](const kmstandin::SystemCall& made) mutable {
          if (!done && made.call == kmstandin::Call::kWrite && made.fd == fd) {
            done = true;
            kernel.inject(fd, message);
          }
          return 0;
        });
  }

  /// The last value that `handle` has set for an option.
  Bytes option(int number, int level = 17) const;

  /// Registers collect() for a type, without listen bits.
  int listen(kmlib_cookie* listener, uint8_t type) {
    return kmlib_setup_async_registration(listener, type, 0, 0, this, collect);
  }

  /// The index of the device that a get of `index` returns, or minus its error.
  static int device_get(kmlib_cookie* on, uint16_t index);

  /// A wait of `milliseconds` for route statistics that the kernel does not answer, which runs out. Returns the number
  /// of its request.
  uint32_t give_up_on_statistics(kmlib_cookie* on, long milliseconds = 0);

  /// A handle that hears devices, in bulk mode, with buffers of `room` bytes for a large batch.
  kmlib_cookie* open_bulk_listener(int32_t room);

  /// How many parts the collection of the answer collected later gets, or minus its error.
  static int collected(kmlib_cookie* on);

  /// The outcome of a batch of `count` device gets from `first` on.
  std::string batch_of(kmlib_cookie* on, uint16_t count, uint16_t first = 1);

  /// Fails `count` reads of the socket of `on`, with ENOBUFS: from the first after its next write on, or from now on.
  void fail_reads(const kmlib_cookie* on, int count, bool after_write = true);

  /// A framed get and a native one, each of which must get its own answer, with nothing left behind.
  void expect_own_answers(kmlib_cookie* on, const std::string& what);

  /// The object types of the notifications collected since the last call.
  std::vector<int> take_types();

  /// Keeps a message until the end of the test.
  void** kept() { return &kept_.emplace_back(); }

  ~ChannelTest() override;

 private:
  std::deque<void*> kept_;
};

}  // namespace test
