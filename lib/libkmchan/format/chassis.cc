// PICs, and the messages that keep the kernel and its peers in step.
#include <cinttypes>

#include "format/bodies.h"

namespace kmchan::format {

void print_pic(Line line, const pic_msg& pic) {
  line.print("pic idx 0x%x id 0x%x flags 0x%x seq %d ", pic.pic_idx, pic.pic_id, pic.pic_flags, pic.hdr.rtsh_seq);
}

void print_commit(Line line, const rts_commit_msg& commit) {
  // The # flag adds 0x to nonzero values only, so a cp_seq_num of 26 prints as 0x1a and one of 0
  // as plain 0.
  line.print("peer_type=%u peer_index=%u peer_slot=%u cp_seq_num=%#x commit_flags=%#x", commit.peer_type,
             commit.peer_index, commit.peer_slot, commit.cp_seq_num, commit.commit_flags);
}

void print_kernel_sync(Line line, const ksync_msg& sync) {
  // PRIx64 supplies the length modifier that a 64-bit cookie needs on the platform at hand.
  line.print("seqno 0x%x cp cookie 0x%" PRIx64 " flags 0x%x seq %d ", sync.ksm_seqno, sync.ksm_cp_cookie,
             sync.ksm_flags, sync.ksm_hdr.rtsh_seq);
}

void print_marker(Line line, const rts_marker_msg& marker) {
  // SAM is printed for every marker whose RRM bit is clear, whatever other flags are set; the raw
  // flags appear beside it.
  line.print("cookie=0x%" PRIx64 " seq-no=0x%x alias_seq-no=0x%x flags=0x%x %s\n", marker.mrk_cookie, marker.mrk_seq_no,
             marker.mrk_alias_seq_no, marker.mrk_flags,
             (marker.mrk_flags & KMLIB_MARKER_FLAG_RRM) != 0 ? "RRM" : "SAM");
}

}  // namespace kmchan::format
