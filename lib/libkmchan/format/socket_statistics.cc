// The kernel's statistics about routing-socket traffic. A daemon prints one message for each object type in turn, so
// the titles come with the first.
#include <kmchan/rts_stat.h>

#include <array>
#include <cinttypes>

#include "format/bodies.h"

namespace kmchan::format {
namespace {

constexpr uint8_t kFirstCountedType = KMLIB_TYPE_RTTABLE;
constexpr uint8_t kFirstCountedOp = KMLIB_OP_ADD;

uint64_t packets(const kmlib_rts_stat_entry& entry) { return entry.rcvpkts + entry.sndpkts; }

class Statistics {
 public:
  explicit Statistics(ByteView message)
      : head_(message.read<kmlib_rts_stat_msg>()), block_(message.read<Block>(head_.hdr.rtsh_fixed_len)) {}

  bool present() const { return head_.block_len != 0; }
  bool takes_titles() const { return head_.hdr.rtsh_tag == kFirstCountedType; }
  const char* kind_name() const { return kmlib_format_ops_stat_kind(head_.hdr.rtsh_param); }
  const char* type_name() const { return kmlib_format_rtm_type(head_.hdr.rtsh_tag); }

  /// Calls `visit(name, entry)` for each operation that is counted.
  template <class Visit>
  void for_each_op(Visit visit) const {
    for (uint8_t op = kFirstCountedOp; op < KMLIB_RTS_STAT_ENTRIES; ++op) visit(kmlib_format_op(op), block_[op]);
  }

  bool has_traffic() const { return std::any_of(block_.begin() + kFirstCountedOp, block_.end(), packets); }

 private:
  using Block = std::array<kmlib_rts_stat_entry, KMLIB_RTS_STAT_ENTRIES>;

  kmlib_rts_stat_msg head_;
  Block block_;
};

}  // namespace

void print_socket_statistics_row(Line line, ByteView message) {
  const Statistics statistics(message);
  if (!statistics.present()) return;
  if (statistics.takes_titles()) {
    line.print("\n%-10.10s:: ", statistics.kind_name());
    statistics.for_each_op([&](const char* op, const kmlib_rts_stat_entry&) { line.print(" %9.9s", op); });
    line.print("\n");
  }
  if (!statistics.has_traffic()) return;
  line.print("%10.10s:  ", statistics.type_name());
  statistics.for_each_op([&](const char*, const kmlib_rts_stat_entry& entry) {
    line.print(" %4" PRIu64 "/%-4" PRIu64, entry.sndpkts, entry.rcvpkts);
  });
  line.print("\n");
}

void dump_socket_statistics(Line line, ByteView message) {
  const Statistics statistics(message);
  if (!statistics.present()) return;
  if (statistics.takes_titles()) {
    line.print("\n%-10.10s:: %9.9s %9.9s %9.9s %9.9s %9.9s %9.9s", statistics.kind_name(), "sndpkts", "sndbytes",
               "sndmaxpkt", "rcvpkts", "rcvbytes", "rcvmaxpkt");
  }
  if (!statistics.has_traffic()) return;
  line.print("\n%10.10s:: \n", statistics.type_name());
  statistics.for_each_op([&](const char* op, const kmlib_rts_stat_entry& entry) {
    if (packets(entry) == 0) return;
    line.print("%10.10s %9" PRIu64 " %9" PRIu64 " %9u %9" PRIu64 " %9" PRIu64 " %9u\n", op, entry.sndpkts,
               entry.sndbytes, entry.sndmaxpkt, entry.rcvpkts, entry.rcvbytes, entry.rcvmaxpkt);
  });
}

}  // namespace kmchan::format
