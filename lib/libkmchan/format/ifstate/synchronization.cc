// The objects with which the kernel and its peers agree on how far they have come.
#include "format/ifstate/objects.h"

namespace kmchan::format::ifstate {
namespace {

struct Commit {
  uint32_t peer_type;
  uint32_t peer_index;
  uint32_t peer_vksid;
  uint32_t seq;
};
KMLIB_ASSERT_OFFSET(Commit, seq, 12);

struct CommitProposal {
  uint32_t peer_type;
  uint32_t peer_index;
  uint32_t peer_vksid;
  uint16_t flags;
  uint8_t reserved[2];
  uint32_t seq;
};
KMLIB_ASSERT_OFFSET(CommitProposal, seq, 16);

struct Ksync {
  uint16_t flags;
  uint8_t reserved[2];
  uint32_t seq;
  uint32_t cookie;
};
KMLIB_ASSERT_OFFSET(Ksync, cookie, 8);

struct Marker {
  uint16_t flags;
  uint8_t reserved[2];
  uint32_t seq;
  uint32_t alias_seq;
};
KMLIB_ASSERT_OFFSET(Marker, alias_seq, 8);

}  // namespace

void print_commit(Line line, ByteView info) {
  const auto commit = info.read<Commit>();
  line.print("\tcommit peer_type %d peer_index = %d peer_vksid = %d seq no = 0x%x\n", commit.peer_type,
             commit.peer_index, commit.peer_vksid, commit.seq);
}

void print_commit_proposal(Line line, ByteView info) {
  const auto proposal = info.read<CommitProposal>();
  line.print("\tcommit_prop peer_type %d peer_index = %d peer_vksid = %d flags = 0x%x seq 0x%x \n", proposal.peer_type,
             proposal.peer_index, proposal.peer_vksid, proposal.flags, proposal.seq);
}

void print_ksync(Line line, ByteView info) {
  const auto ksync = info.read<Ksync>();
  // After its "0x" the cookie is shown as the router shows a pointer, which brings a "0x" of its own.
  line.print("\tseqno 0x%x flags 0x%x cp_cookie 0x0x%x\n", ksync.seq, ksync.flags, ksync.cookie);
}

void print_marker(Line line, ByteView info) {
  const auto marker = info.read<Marker>();
  line.print("\tMarker seq %u alias_seqno %u flags = 0x%x \n", marker.seq, marker.alias_seq, marker.flags);
}

}  // namespace kmchan::format::ifstate
