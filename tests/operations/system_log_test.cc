// What operations write to the system log: the firewall's lines of their own, and the lines that calls without a handle
// give to the default reporter, which adds its prefix, level word and line end.
#include <kmchan/firewall.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/gencfg_lists.h>

#include "support/call_table.h"
#include "support/system_log.h"

namespace test {
namespace {

using Lines = std::vector<std::pair<int, std::string>>;

constexpr int kError = 3;
constexpr int kWarning = 4;
constexpr int kDebug = 7;
constexpr uint32_t kFilter = 7;

/// A kernel that has compiled filter 7 and, if `published`, has its header as a configuration object too.
class SystemLog : public OperationsTest {
 protected:
  SystemLog() {
    kernel.serve(KMLIB_TYPE_FIREWALL, [this](const Message& request) {
      dfw_msg reply = request.as<dfw_msg>();
      reply.idx = kFilter, reply.data = compiled.data(), reply.data_len = compiled.length();
      return kmstandin::Answer{.replies = {Message::framed(&reply)}};
    });
    kernel.serve(KMLIB_TYPE_GENCFG, [this](const Message& request) {
      if (!published) return kmstandin::Answer{.error = KMLIB_ENOENT};
      gencfg_msg reply = request.as<gencfg_msg>();
      reply.blob = head.data(), reply.blob_len = head.length();
      return kmstandin::Answer{.replies = {Message::framed(&reply)}};
    });
  }

  ~SystemLog() override { kmlib_free_dfh_var(&dfh); }

  /// Runs `call` with each of its allocations failing in turn, until it makes none that fails.
  void with_each_allocation_failing(const std::function<void()>& call) {
    for (size_t skip = 0; skip < 64; ++skip) {
      heap.fail_allocation(skip);
      call();
      if (!heap.end_failure()) return;
    }
    ADD_FAILURE() << "the call never stopped allocating";
  }

  void get_merged_header() {
    kmlib_free_dfh_var(&dfh);
    kmlib_dfw_get_fheader_by_index(handle, kFilter, KMLIB_OP_GET, &dfh);
  }

  void decode_state(Bytes blob) {
    const gencfg_msg message{.blob = blob.data(), .blob_len = blob.length()};
    kmlib_msg_free(handle, kmlib_dfwfsm_decode(&message));
  }

  Bytes compiled = zeros(sizeof(kmlib_dfw_compiled_head));
  Bytes head = hex("00000002 [0002] [0008] [0001] [0004] [00000007]");
  bool published = true;
  _dfw_filter_head dfh{};
  kmlib_gencfg_req req{};
  gencfg_peerinfo peers[2];
};

TEST_F(SystemLog, Lines) {
  const auto add_peer = [&](uint32_t choice, uint8_t type = 0x10, uint16_t index = 1) {
    const gencfg_peerinfo peer{.peer_type = type, .peer_index = {.choice = choice, .type_default = {index}}};
    kmlib_gencfg_add_peerinfo(&req, &peer);
  };
  const auto with_peer_room = [&](uint16_t major_type, uint32_t capacity) {
    req = {.major_type = major_type};
    kmlib_gencfg_add_peerinfo_storage(&req, capacity, peers, sizeof peers);
  };
  std::vector<uint8_t> key(251);
  std::vector<uint8_t> blob(512000);
  const auto add = [&](kmlib_gencfg_req given) {
    given.flags |= KMLIB_GENCFG_FLAG_KEY;
    kmlib_gencfg_add(handle, &given);
  };
  const std::string error = "kmlib: ERROR ";

  const struct {
    const char* what;
    std::function<void()> call;
    Lines lines;
  } rows[] = {
      {"no memory for a filter state",
       [&] { heap.fail_allocation(), decode_state(hex("02000000 [00000007] 05")); },
       {{kError, "Cannot allocate memory"}}},
      {"a filter state without its blob header",
       [&] { decode_state(hex("000000")); },
       {{kError, "idl_peek_magic failed!!"}}},
      {"an empty tagged filter state",
       [&] { decode_state(hex("00000002")); },
       {{kError, "Error in decoding filter state, errorcode = 0"}}},
      {"a filter state whose index is short",
       [&] { decode_state(hex("00000002 [0002] [0006] [0001] [0002] [0007] 0000")); },
       {{kError, "Error in decoding filter state, errorcode = -1"}}},
      {"no memory for the names of a compiled header that is published too",
       [&] { with_each_allocation_failing([&] { get_merged_header(); }); },
       {{kError, "Could not allocate memory for compiled dfh_name"},
        {kError, "Could not allocate memory for compiled dfh_ifname"}}},
      {"no memory for the names of a compiled header alone",
       [&] { published = false, with_each_allocation_failing([&] { get_merged_header(); }); },
       {{kError, "Could not re-allocate memory for dfh_name"},
        {kError, "Could not re-allocate memory for dfh_ifname"}}},
      {"the counters of an asynchronous get",
       [&] {
         const Bytes first = native_bytes({'e', KMLIB_TYPE_DFWSTATS, KMLIB_OP_GET, 0, 64, 0, 0, 64})
                                 .put<uint64_t>(48, 0x500000004d);  // `more` at 28 is 0: the only part
         kmlib_msg_list_t* list = nullptr;
         uint32_t cookie = 0;
         void* owned = std::memcpy(kmlib_size_alloc(handle, first.length()), first.data(), first.size());
         kmlib_dfwsm_get_async_cb(handle, owned, &list, nullptr, nullptr, &cookie);
         kmlib_msg_list_free(handle, list);
       },
       {{kDebug, "kmlib_dfwsm_get_async_cb: kmlib_dfwsm_get_async_cb:u_data:4d k_usr_d:500000004d \n"}}},
      {"the list of a counter answer without a handle",
       [&] {
         const Bytes first = native_bytes({'e', KMLIB_TYPE_DFWSTATS, KMLIB_OP_GET, 0, 64, 0, 0, 64});
         kmlib_msg_list_t* list = nullptr;
         uint32_t cookie = 0;
         void* owned = std::memcpy(kmlib_size_alloc(handle, first.length()), first.data(), first.size());
         kmlib_dfwsm_get_async_cb(nullptr, owned, &list, nullptr, nullptr, &cookie);
       },
       {{kWarning, "kmlib: WARNING Malloc failure for kmlib_msg_list_t\n"}}},
      {"a key that is too long",
       [&] { add({.key_len = 251, .key = key.data()}); },
       {{kError, error + "Gencfg blob key length (251) is greater than 250 bytes\n\n"}}},
      {"a blob that is too large",
       [&] { add({.blob_len = 512000, .key_len = 4, .blob = blob.data(), .key = key.data()}); },
       {{kError, error + "Gencfg blob is too large (512000 bytes)\n\n"}}},
      {"too many peers",
       [&] { kmlib_gencfg_create_peerinfo(&req, 65); },
       {{kError, error + "Number of peers exceeds 64\n\n"}}},
      {"too little room for the peers",
       [&] { kmlib_gencfg_add_peerinfo_storage(&req, 2, peers, 79); },
       {{kError, error + "buffer space too small for number of peers 2\n\n"}}},
      {"no memory for the peers",
       [&] { heap.fail_allocation(), kmlib_gencfg_create_peerinfo(&req, 2); },
       {{kError, error + "Failed to allocate memory for gencfg_peerinfo_t\n\n"}}},
      {"no memory for the dependencies",
       [&] { heap.fail_allocation(), kmlib_gencfg_create_depend(&req); },
       {{kError, error + "Failed to allocate memory for gencfg_depinfo_t\n\n"}}},
      {"a peer more than there is room for",
       [&] { with_peer_room(1, 1), add_peer(0), add_peer(0); },
       {{kError, error + "Number of gencfg peers exceeds 1\n\n"}}},
      {"a peer of another index choice",
       [&] { with_peer_room(1, 2), add_peer(0), add_peer(1); },
       {{kError, error + "kmlib_gencfg_add_peerinfo: Peer Index choice mismatch, Existing: 0 New: 1\n\n"}}},
      {"a peer of an index choice that does not exist",
       [&] { with_peer_room(1, 2), add_peer(3); },
       {{kError, error + "OBJECT TYPE invalid\n\n"}}},
      {"a peer beyond the slots of a mask",
       [&] { with_peer_room(15, 2), add_peer(0, 0x10, 48); },
       {{kError, error + "Creation of gencfg peer mask failed \n\n"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    take_system_log();
    row.call();
    EXPECT_EQ(take_system_log(), row.lines);
    req = {};
  }
}

}  // namespace
}  // namespace test
