// Any bytes from the socket, through the event walk or one of the reads, into the formatter. The head's subject is the
// reader; its variant says whether a mask is asked for, or for the walk whether a read holds one message.
#include <kmchan/async.h>
#include <kmchan/format.h>
#include <kmchan/gencfg.h>
#include <kmchan/idl/envelope.h>
#include <kmchan/idl/nexthop_info.h>
#include <kmchan/ifstate.h>
#include <kmchan/msg_list.h>
#include <kmchan/rts_stat.h>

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
constexpr const char* kClientsVariable = "hw.product.ifs_max_clients";
constexpr uint32_t kManyClients = 64;
/// The object of a state message has no length of its own, so a daemon that prints it alone gives it this much room.
constexpr size_t kStateObjectRoom = UINT16_MAX;

/// A handle with the input queued on its socket, and the ways to take it from there.
class Receiver {
 public:
  Receiver(const Head& head, View bytes) : head_(head) {
    // State messages show the clients' masks only if the kernel has clients enough for them.
    const uint32_t clients = head.variant / 2 % 2 != 0 ? kManyClients : 0;
    kernel().set_variable(kClientsVariable, kmstandin::Blob(reinterpret_cast<const uint8_t*>(&clients),
                                                            reinterpret_cast<const uint8_t*>(&clients + 1)));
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
    } else if (native && type == KMLIB_TYPE_IFSTATE) {
      show_state(static_cast<const uint8_t*>(message));
    } else if (native && type == KMLIB_TYPE_IFSCLINFO) {
      kmlib_ifsclim_print(static_cast<const kmlib_ifsclinfo_msg*>(message), dump, room());
    }
  }

  uint32_t room() const { return head_.room % KMLIB_FORMAT_FULL_SIZE + 1; }

  /// A daemon may print a state message itself, or only its object, with that object's bytes as its own.
  void show_state(const uint8_t* message) {
    const auto* state = reinterpret_cast<const kmlib_ifstate_msg*>(message);
    std::vector<char> text(room());
    kmlib_ifsm_print(state, text.data(), room(), head_.flags);

    const uint32_t length = state->hdr.rtsh_msglen;
    const uint32_t start = std::min<uint32_t>(state->hdr.rtsh_fixed_len, length);
    Bytes object(kStateObjectRoom);
    std::copy_n(message + start, std::min<size_t>(length - start, object.size()), object.begin());
    char* position = text.data();
    uint32_t remaining = room();
    kmlib_ifsm_info_print(state->hdr.rtsh_tag, object.data(), &position, &remaining);
    kmlib_ifsm_rnh_info_print(object.data(), &position, &remaining);
    require(position + remaining == text.data() + text.size(), "an object's lines stay within their room");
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

/// Runs of option arms, in the order of `arms`, each of which fits `kOptionRoom` when encoded alone in the first
/// `rounds` of `values`. An arm too long for that has a run of its own.
std::vector<std::span<const catalog::Member>> option_runs(std::span<const catalog::Member> arms,
                                                          catalog::Filler::Values values, uint32_t rounds) {
  std::vector<std::span<const catalog::Member>> runs;
  size_t start = 0;
  size_t used = 0;
  for (size_t index = 0; index < arms.size(); ++index) {
    size_t size = 0;
    for (uint32_t round = 0; round < rounds; ++round) {
      catalog::Filler filler(round, catalog::Filler::Fields::kAll, values);
      const catalog::Instance option = filler.make(option_type(), &arms[index]);
      size = std::max(size, encode(option_type(), Coding::kTagged, option).value().size());
    }
    if (index > start && used + size > kOptionRoom)
      runs.push_back(arms.subspan(start, index - start)), start = index, used = 0;
    used += size;
  }
  runs.push_back(arms.subspan(start));
  return runs;
}

/// The option arms that the formatter reads in a message of each framed type, in the envelope's order. With every arm
/// in a message, an arm is read if leaving it out changes the text in some round of cycled values; so an arm that
/// takes effect only beside another, or only with one value, shows too. Arms are left out in groups first, and one by
/// one in a group that changes the text.
class OptionProber {
 public:
  OptionProber() {
    for (uint32_t round = 0; round < catalog::Filler::kRounds; ++round) {
      catalog::Filler& filler = fillers_.emplace_back(round, catalog::Filler::Fields::kAll, kCycled);
      std::vector<rts_msg_info*>& options = options_.emplace_back();
      for (const catalog::Member& arm : option_type().members)
        options.push_back(static_cast<rts_msg_info*>(filler.make(option_type(), &arm).record));
    }
  }

  std::vector<std::vector<catalog::Member>> read_options() {
    std::vector<std::vector<catalog::Member>> found;
    for (const catalog::Member& arm : envelope_type().members) found.push_back(read_options(arm));
    return found;
  }

 private:
  static constexpr auto kCycled = catalog::Filler::Values::kCycled;
  static constexpr size_t kGroupSize = 16;
  static constexpr int kRoom = 65536;

  std::vector<catalog::Member> read_options(const catalog::Member& arm) {
    const std::span<const catalog::Member> arms = option_type().members;
    std::vector<bool> read(arms.size());
    for (uint32_t round = 0; round < catalog::Filler::kRounds; ++round) {
      catalog::Filler filler(round, catalog::Filler::Fields::kAll, kCycled);
      void* const body = static_cast<rts_msg*>(filler.make(envelope_type(), &arm).record)->rtsm_body;
      auto& header = *static_cast<rts_hdr*>(body);
      header.rtsh_type = static_cast<uint8_t>(arm.tag);
      std::vector<rts_msg_info*> kept;
      // The text without the arms from `first` up to `last`.
      const auto text_without = [&](size_t first, size_t last) {
        kept.clear();
        for (size_t index = 0; index < arms.size(); ++index) {
          if (index < first || index >= last) kept.push_back(options_[round][index]);
        }
        header.rtsh_info = kept.data();
        header.rtsh_info_len = static_cast<uint32_t>(kept.size());
        kmlib_format_output(handle_.get(), text_.data(), kRoom, KMLIB_FORMAT_DETAIL, body);
        return std::string(text_.data());
      };
      const std::string whole = text_without(0, 0);
      for (size_t group = 0; group < arms.size(); group += kGroupSize) {
        const size_t end = std::min(group + kGroupSize, arms.size());
        if (text_without(group, end) == whole) continue;
        for (size_t index = group; index < end; ++index) {
          if (!read[index] && text_without(index, index + 1) != whole) read[index] = true;
        }
      }
    }
    std::vector<catalog::Member> found;
    for (size_t index = 0; index < arms.size(); ++index) {
      if (read[index]) found.push_back(arms[index]);
    }
    return found;
  }

  PrivateHandle handle_ = open_quiet_handle();
  std::vector<catalog::Filler> fillers_;
  std::vector<std::vector<rts_msg_info*>> options_;
  std::vector<char> text_ = std::vector<char>(kRoom);
};

/// `options` replace those that the filler chose. They are for codings without a mask.
/// Where kReaders holds those that take a message of any length, native or framed.
constexpr uint16_t kWholeReaders[] = {1, 2, 3};

Bytes framed_sample(const catalog::Member& arm, Coding coding, uint32_t seed,
                    std::span<const catalog::Member> options = {},
                    catalog::Filler::Values values = catalog::Filler::Values::kRandom) {
  catalog::Filler filler = filler_for(coding, seed, values);
  const catalog::Instance envelope = filler.make(envelope_type(), &arm);
  auto& header = *static_cast<rts_hdr*>(static_cast<rts_msg*>(envelope.record)->rtsm_body);
  header.rtsh_type = static_cast<uint8_t>(arm.tag);
  catalog::Filler option_filler(seed, catalog::Filler::Fields::kAll, values);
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
Bytes interface_state_sample(uint8_t tag, uint32_t seed, View leading = {}) {
  std::minstd_rand random(seed + 1);
  Bytes info(leading.begin(), leading.end());
  const Bytes rest = native_body(random, 1 + random() % kLongestNativeSample);
  info.insert(info.end(), rest.begin(), rest.end());
  kmlib_ifstate_msg state{};
  state.hdr = {
      .rtsh_type = KMLIB_TYPE_IFSTATE, .rtsh_op = KMLIB_OP_ADD, .rtsh_fixed_len = sizeof state, .rtsh_tag = tag};
  state.info_len = static_cast<uint16_t>(info.size());
  const auto message = kmstandin::Message::native(state, info);
  return {message.bytes().begin(), message.bytes().end()};
}

template <class T>
Bytes bytes_of(T value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

/// State messages whose information starts with a value that chooses what follows: a composite next hop, whose
/// children follow, and a notification of each type that the kernel's notifications have.
std::vector<Bytes> chosen_state_samples() {
  std::vector<Bytes> samples{
      interface_state_sample(KMLIB_IFSTATE_NEXTHOP, 0, bytes_of(uint8_t{KMLIB_NH_TYPE_COMP})),
      interface_state_sample(KMLIB_IFSTATE_NEXTHOP, 1, bytes_of(uint8_t{KMLIB_NH_TYPE_INDR})),
  };
  static const catalog::Type& notification =
      **std::ranges::find(catalog::exported_types(), "notify_msg_type_index", &catalog::Type::name);
  for (const catalog::Member& arm : notification.members) {
    samples.push_back(interface_state_sample(KMLIB_IFSTATE_NOTIFY, arm.tag, bytes_of(arm.tag)));
  }
  return samples;
}

/// Statistics about the traffic of one object type. Those about the first type that is counted bring the titles.
Bytes statistics_sample(uint8_t counted_type, uint32_t seed) {
  std::minstd_rand random(seed + 1);
  const Bytes block = native_body(random, KMLIB_RTS_STAT_ENTRIES * sizeof(kmlib_rts_stat_entry));
  kmlib_rts_stat_msg statistics{};
  statistics.hdr = {.rtsh_type = KMLIB_TYPE_RTSOCK_STATS,
                    .rtsh_op = KMLIB_OP_GET,
                    .rtsh_fixed_len = sizeof statistics,
                    .rtsh_param = static_cast<uint8_t>(seed % (KMLIB_RTS_STAT_LOCKED + 1)),
                    .rtsh_tag = counted_type};
  statistics.block_len = static_cast<uint16_t>(block.size());
  const auto message = kmstandin::Message::native(statistics, block);
  return {message.bytes().begin(), message.bytes().end()};
}

/// Every reader of every type; then each framed type with every run of options, and in each round of cycled values
/// with the options that it reads; then a state message about each kind, those whose information starts with a choice,
/// and statistics about each object type.
struct Seeds {
  uint32_t plain = KMLIB_TYPE_COUNT * std::size(kReaders);
  std::vector<std::span<const catalog::Member>> runs =
      option_runs(option_type().members, catalog::Filler::Values::kRandom, 1);
  uint32_t with_options = static_cast<uint32_t>(envelope_type().members.size() * runs.size());
  std::vector<std::vector<catalog::Member>> read_options = OptionProber().read_options();
  /// Each framed type with each run of the options that it reads.
  std::vector<std::pair<const catalog::Member*, std::span<const catalog::Member>>> read_runs = [this] {
    std::vector<std::pair<const catalog::Member*, std::span<const catalog::Member>>> found;
    for (size_t index = 0; index < read_options.size(); ++index) {
      for (const auto run :
           option_runs(read_options[index], catalog::Filler::Values::kCycled, catalog::Filler::kRounds))
        found.emplace_back(&envelope_type().members[index], run);
    }
    return found;
  }();
  uint32_t cycled = static_cast<uint32_t>(read_runs.size() * catalog::Filler::kRounds);
  uint32_t states = kSampledTags;
  std::vector<Bytes> chosen_states = chosen_state_samples();
  uint32_t statistics = KMLIB_TYPE_COUNT;
  uint32_t total() const {
    return plain + with_options + cycled + states + static_cast<uint32_t>(chosen_states.size()) + statistics;
  }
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
  // Detail shows the object of a state message, and the options that brief text leaves out. The variant's second bit
  // gives the kernel clients enough for the masks of a state message to show.
  const Head head{.subject = kWholeReaders[(index + round) % std::size(kWholeReaders)],
                  .variant = static_cast<uint16_t>(index % 4),
                  .room = KMLIB_FORMAT_BRIEF_SIZE,
                  .flags = KMLIB_FORMAT_DETAIL};
  const size_t arms = envelope_type().members.size();
  if (index < all.with_options) {
    const catalog::Member& arm = envelope_type().members[index % arms];
    const Coding coding = (index / arms + round) % 2 == 0 ? Coding::kTagged : Coding::kFixed;
    return {head, framed_sample(arm, coding, number, all.runs[index / arms])};
  }
  index -= all.with_options;
  if (index < all.cycled) {
    const auto [arm, options] = all.read_runs[index % all.read_runs.size()];
    const uint32_t value_round = index / static_cast<uint32_t>(all.read_runs.size());
    const Coding coding = (value_round + round) % 2 == 0 ? Coding::kTagged : Coding::kFixed;
    return {head, framed_sample(*arm, coding, value_round, options, catalog::Filler::Values::kCycled)};
  }
  index -= all.cycled;
  if (index < all.states) return {head, interface_state_sample(static_cast<uint8_t>(index), number)};
  index -= all.states;
  if (index < all.chosen_states.size()) return {head, all.chosen_states[index]};
  index -= static_cast<uint32_t>(all.chosen_states.size());
  return {head, statistics_sample(static_cast<uint8_t>(index), number)};
}

void run(const Head& head, View bytes) {
  // The long reads clear as much memory as a message claims. Most mutated lengths are huge, and a few of those suffice.
  if (claimed_length({bytes.data(), bytes.size()}) > kLargeClaim && head.split != UINT8_MAX) return;
  Receiver receiver(head, bytes);
  (receiver.*kReaders[head.subject % std::size(kReaders)])();
}

}  // namespace kmchan::fuzz
