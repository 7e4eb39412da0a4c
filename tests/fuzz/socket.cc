// Any bytes from the socket, through the event walk or one of the reads, into the formatter. The head's subject is the
// reader; its variant says whether a mask is asked for, or for the walk whether a read holds one message.
#include <kmchan/async.h>
#include <kmchan/format.h>
#include <kmchan/gencfg.h>
#include <kmchan/idl/envelope.h>
#include <kmchan/ifstate.h>
#include <kmchan/msg_list.h>

#include "channel/framing.h"
#include "channel/memory.h"
#include "fuzz/records.h"
#include "fuzz/trace.h"

namespace kmchan::fuzz {
namespace {

constexpr uint32_t kArenaSize = 4096;
constexpr uint32_t kLargeClaim = 65536;
constexpr int32_t kReceiveBufferSize = 32768;
constexpr uint8_t kFlags[] = {KMLIB_FORMAT_DETAIL, KMLIB_FORMAT_BRIEF, KMLIB_FORMAT_NUMERIC};
constexpr uint32_t kSampledTags = 64;
constexpr uint32_t kLongestNativeSample = 1024;
/// The options of a sample that holds many take no more than this, so that a standard read still takes it whole.
constexpr size_t kOptionRoom = 12000;

/// A handle with the input queued on its socket, and the ways to take it from there.
class Receiver {
 public:
  Receiver(const Head& head, View bytes) : head_(head) {
    kernel().inject(kmlib_getsockfd(handle()), kmstandin::Message(bytes));
  }

  void walk_events() {
    require(kmlib_set_async_info_nocontext(handle(), nullptr) == 0, "a handle becomes asynchronous");
    if (varied()) kmlib_set_async_mode(handle(), KMLIB_ASYNC_ENABLE | KMLIB_ASYNC_ONE_PER_READ);
    kmhost_setsockopt(kmlib_getsockfd(handle()), KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &kReceiveBufferSize,
                      sizeof kReceiveBufferSize);
    kmlib_init_blob_compression(handle(), copy_blob, copy_blob);
    for (uint8_t type = 0; type < KMLIB_TYPE_COUNT; ++type) {
      kmlib_setup_async_registration(handle(), type, 0, 0, this, on_message);
    }
    kmlib_async_event_process(handle());
  }

  void read_standard() {
    Bytes buffer(KMLIB_MSG_SIZE);
    uint32_t length = 0;
    if (delivers(kmlib_msg_read(handle(), buffer.data(), &length))) show_raw({buffer.data(), length});
  }

  void read_long() {
    void* message = nullptr;
    uint32_t length = 0;
    if (delivers(kmlib_long_msg_read(handle(), &message, &length))) show_raw({static_cast<uint8_t*>(message), length});
    kmlib_msg_free(handle(), message);
  }

  void read_list() {
    void* buffer = nullptr;
    uint32_t length = 0;
    if (!delivers(kmlib_long_msg_read(handle(), &buffer, &length))) return;
    kmlib_msg_list_t* list = kmlib_msg_list_alloc(handle());
    const bool filled = kmlib_msg_list_fillin(handle(), list, length, buffer) == 0;
    const bool native = list->kind == KMLIB_MSG_LIST_BUFFER;
    for (int32_t index = 0; filled && index < list->count; ++index) {
      show(kmlib_msg_list_get_by_index(list, index), native);
    }
    kmlib_msg_list_free(handle(), list);
    if (!filled || !native) kmlib_msg_free(handle(), buffer);
  }

  template <auto read>
  void read_record() {
    void* record = nullptr;
    uint32_t* mask = nullptr;
    if (read(handle(), &record, varied() ? &mask : nullptr) != 0) return;
    show(record, false);
    kmlib_msg_idl_release(handle(), record, mask);
  }

  template <auto read>
  void read_into_arena() {
    Bytes arena(kArenaSize);
    void* record = nullptr;
    uint32_t* mask = nullptr;
    if (read(handle(), &record, varied() ? &mask : nullptr, arena.data(), kArenaSize) == 0) show(record, false);
  }

 private:
  kmlib_cookie* handle() const { return handle_.get(); }
  bool varied() const { return head_.variant % 2 != 0; }
  static bool delivers(int result) { return result == 0 || result == KMLIB_SEQ_MISMATCH; }

  static int copy_blob(void* out, uint32_t* out_len, const void* in, uint32_t in_len) {
    if (in_len > *out_len) return KMLIB_ENOMEM;
    *out_len = in_len;
    std::memcpy(out, in, in_len);
    return 0;
  }

  static void on_message(kmlib_cookie* handle, void* self, void* message, uint32_t native_type) {
    // A native message of type 0 cannot be told from a record, and needs no telling: both are a header alone.
    static_cast<Receiver*>(self)->show(message, native_type != 0);
    kmlib_msg_free(handle, message);
  }

  /// The channel passes on a native message whatever type it claims, and says that it is native. If the type has a
  /// body, the message is not for the formatter.
  void show(const void* message, bool native) {
    const uint8_t type = header_of(message).rtsh_type;
    if (native && envelope_type().arm(type) != nullptr) return;
    trace(handle(), head_, message);

    char dump[KMLIB_FORMAT_FULL_SIZE];
    if (type == KMLIB_TYPE_IFDEV) {
      kmlib_ifdm_format_full_output(handle(), dump, head_.flags, static_cast<const ifdev_msg*>(message));
    } else if (type == KMLIB_TYPE_RTSOCK_STATS) {
      kmlib_rtsm_format_full_output(handle(), dump, static_cast<const kmlib_rts_stat_msg*>(message));
    }
  }

  /// The sanitizer sees no read that stays inside a buffer or an arena, so here each piece gets a block of its own.
  void show_raw(View message) {
    const ByteView view(message.data(), message.size());
    if (!is_frame(view)) return show(Bytes(message.begin(), message.end()).data(), true);

    void* record = nullptr;
    if (kmlib_msg_idl_decode(handle(), message.data(), static_cast<uint32_t>(message.size()), &record, nullptr) != 0) {
      return;
    }
    kmlib_msg_idl_release(handle(), record, nullptr);
    Decoded pieces(envelope_type(), frame_word(view, 0) == IDL_TLV_MAGIC ? Coding::kTagged : Coding::kFixed, message);
    show(static_cast<const rts_msg*>(pieces.instance().record)->rtsm_body, false);
  }

  const Head& head_;
  PrivateHandle handle_ = open_quiet_handle();
};

constexpr void (Receiver::*kReaders[])() = {
    &Receiver::read_standard,
    &Receiver::read_long,
    &Receiver::walk_events,
    &Receiver::read_list,
    &Receiver::read_record<kmlib_msg_read_idl>,
    &Receiver::read_record<kmlib_long_msg_read_idl>,
    &Receiver::read_into_arena<kmlib_msg_read_idl_pa>,
    &Receiver::read_into_arena<kmlib_long_msg_read_idl_pa>,
};

const catalog::Type& option_type() {
  static const catalog::Type& type =
      **std::ranges::find(catalog::exported_types(), "rts_msg_info", &catalog::Type::name);
  return type;
}

/// Runs of option arms, in the union's order, each of which fits `kOptionRoom` when encoded alone. An arm too long for
/// that has a run of its own.
std::vector<std::span<const catalog::Member>> option_runs() {
  const std::span<const catalog::Member> arms = option_type().members;
  std::vector<std::span<const catalog::Member>> runs;
  size_t start = 0;
  size_t used = 0;
  for (size_t index = 0; index < arms.size(); ++index) {
    const size_t size = encode(option_type(), Coding::kTagged,
                               catalog::Filler(0, catalog::Filler::Fields::kAll).make(option_type(), &arms[index]))
                            .value()
                            .size();
    if (index > start && used + size > kOptionRoom)
      runs.push_back(arms.subspan(start, index - start)), start = index, used = 0;
    used += size;
  }
  runs.push_back(arms.subspan(start));
  return runs;
}

/// `options` replace those that the filler chose. They are for codings without a mask.
/// Where kReaders holds those that take a message of any length, native or framed.
constexpr uint16_t kWholeReaders[] = {1, 2, 3};

Bytes framed_sample(const catalog::Member& arm, Coding coding, uint32_t seed,
                    std::span<const catalog::Member> options = {}) {
  catalog::Filler filler = filler_for(coding, seed);
  const catalog::Instance envelope = filler.make(envelope_type(), &arm);
  auto& header = *static_cast<rts_hdr*>(static_cast<rts_msg*>(envelope.record)->rtsm_body);
  header.rtsh_type = static_cast<uint8_t>(arm.tag);
  catalog::Filler option_filler(seed, catalog::Filler::Fields::kAll);
  std::vector<rts_msg_info*> list;
  if (!options.empty()) {
    for (const catalog::Member& option : options) {
      list.push_back(static_cast<rts_msg_info*>(option_filler.make(option_type(), &option).record));
    }
    header.rtsh_info = list.data();
    header.rtsh_info_len = static_cast<uint32_t>(list.size());
  }
  return encode(envelope_type(), coding, envelope).value();
}

/// No schema describes a native body. Mostly zeros and small numbers make plausible counts, kinds and lengths.
Bytes native_body(std::minstd_rand& random, size_t size) {
  Bytes body(size);
  const uint32_t limit = 2U << random() % 8;
  for (uint8_t& byte : body) byte = static_cast<uint8_t>(random() % 4 == 0 ? random() % limit : 0);
  return body;
}

Bytes native_sample(uint8_t type, uint32_t seed) {
  std::minstd_rand random(seed + 1);
  const Bytes body = native_body(random, random() % kLongestNativeSample);
  const kmlib_native_hdr header{.rtsh_type = type,
                                .rtsh_op = static_cast<uint8_t>(random() % KMLIB_OP_CHG_GET + 1),
                                .rtsh_fixed_len = static_cast<uint16_t>(random() % (body.size() + 1)),
                                .rtsh_tag = static_cast<uint8_t>(random() % kSampledTags)};
  const auto message = kmstandin::Message::native(header, body);
  return {message.bytes().begin(), message.bytes().end()};
}

/// A state message about an object of the kind `tag`, with that object's information after its fixed part.
Bytes interface_state_sample(uint8_t tag, uint32_t seed) {
  std::minstd_rand random(seed + 1);
  const Bytes info = native_body(random, 1 + random() % kLongestNativeSample);
  kmlib_ifstate_msg state{};
  state.hdr = {
      .rtsh_type = KMLIB_TYPE_IFSTATE, .rtsh_op = KMLIB_OP_ADD, .rtsh_fixed_len = sizeof state, .rtsh_tag = tag};
  state.info_len = static_cast<uint16_t>(info.size());
  const auto message = kmstandin::Message::native(state, info);
  return {message.bytes().begin(), message.bytes().end()};
}

/// Every reader of every type; then each framed type with every run of options; then a state message about each kind.
struct Seeds {
  uint32_t plain = KMLIB_TYPE_COUNT * std::size(kReaders);
  std::vector<std::span<const catalog::Member>> runs = option_runs();
  uint32_t with_options = static_cast<uint32_t>(envelope_type().members.size() * runs.size());
  uint32_t states = kSampledTags;
  uint32_t total() const { return plain + with_options + states; }
};

const Seeds& seeds() {
  static const Seeds found;
  return found;
}

Input plain_sample(uint32_t number) {
  const auto type = static_cast<uint8_t>(number % KMLIB_TYPE_COUNT);
  const auto round = static_cast<uint16_t>(number / KMLIB_TYPE_COUNT);
  const catalog::Member* arm = envelope_type().arm(type);
  return {
      {.subject = round, .room = KMLIB_FORMAT_BRIEF_SIZE, .flags = kFlags[round % std::size(kFlags)]},
      arm != nullptr ? framed_sample(*arm, coding_of(envelope_type(), round), number) : native_sample(type, number)};
}

}  // namespace

uint32_t seed_count() { return seeds().total(); }

Input sample(uint32_t number) {
  const Seeds& all = seeds();
  uint32_t index = number % all.total();
  if (index < all.plain) return plain_sample(number);
  index -= all.plain;
  const auto round = static_cast<uint16_t>(number / all.total());
  // Detail shows the object of a state message, and the options that brief text leaves out.
  const Head head{.subject = kWholeReaders[(index + round) % std::size(kWholeReaders)],
                  .room = KMLIB_FORMAT_BRIEF_SIZE,
                  .flags = KMLIB_FORMAT_DETAIL};
  if (index < all.with_options) {
    const catalog::Member& arm = envelope_type().members[index % envelope_type().members.size()];
    const Coding coding = (index / envelope_type().members.size() + round) % 2 == 0 ? Coding::kTagged : Coding::kFixed;
    return {head, framed_sample(arm, coding, number, all.runs[index / envelope_type().members.size()])};
  }
  index -= all.with_options;
  return {head, interface_state_sample(static_cast<uint8_t>(index), number)};
}

void run(const Head& head, View bytes) {
  // The long reads clear as much memory as a message claims. Most mutated lengths are huge, and a few of those suffice.
  if (claimed_length({bytes.data(), bytes.size()}) > kLargeClaim && head.split != UINT8_MAX) return;
  Receiver receiver(head, bytes);
  (receiver.*kReaders[head.subject % std::size(kReaders)])();
}

}  // namespace kmchan::fuzz
