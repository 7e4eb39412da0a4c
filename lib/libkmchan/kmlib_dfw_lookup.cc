// Finding filter headers: among the published ones, in the view that merges them with the kernel's, and by name.
#include <kmchan/firewall.h>
#include <kmchan/gencfg.h>
#include <kmchan/sockaddr.h>
#include <kmhost/checksum.h>
#include <syslog.h>

#include <optional>

#include "channel/reply.h"
#include "walk_keys.h"

using namespace kmchan;

namespace {

/// After how many rounds in a row that do not pass its index a walk of the merged view gives up. Its two sides are not
/// read at the same moment, so one such round is not yet the end.
constexpr unsigned kStallsOfMergedView = 11;

/// The kernel's side of one filter.
class CompiledFilter {
 public:
  int fetch(kmlib_cookie* handle, uint32_t index, uint8_t op) {
    return reply_.fetch(
        [&](dfw_msg** reply) { return kmlib_dfwm_get_by_index(handle, index, KMLIB_AF_INET, op, reply, nullptr); });
  }

  const dfw_msg& message() const { return *reply_; }
  uint32_t index() const { return reply_->idx; }
  bool lacks_head() const { return data().empty(); }
  bool has_whole_head() const { return data().size() >= sizeof(kmlib_dfw_compiled_head); }
  kmlib_dfw_compiled_head head() const { return data().read<kmlib_dfw_compiled_head>(); }

 private:
  ByteView data() const { return {reply_->data, reply_->data_len}; }

  Reply<dfw_msg> reply_{KMLIB_TYPE_FIREWALL};
};

void clear(_dfw_filter_head& dfh) {
  kmlib_free_dfh_var(&dfh);
  dfh = {};
}

/// Fills an empty record from the kernel's header. `no_memory` starts the line that names a buffer it could not get.
int convert(const CompiledFilter& compiled, _dfw_filter_head& dfh, const char* no_memory) {
  Owned<char> name = allocate<char>(KMLIB_DFW_NAME_SIZE);
  Owned<char> ifname = name ? allocate<char>(KMLIB_DFW_NAME_SIZE) : nullptr;
  if (!ifname) {
    syslog(LOG_ERR, "%s %s", no_memory, name ? "dfh_ifname" : "dfh_name");
    return KMLIB_ENOMEM;
  }
  dfh.dfh_name = name.release();
  dfh.dfh_ifname = ifname.release();
  kmlib_dfwm_to_dfwfhm(&compiled.message(), &dfh);
  return 0;
}

/// Marks a published header as one that the kernel has too. A failure leaves it empty.
int merge(const CompiledFilter& compiled, _dfw_filter_head& dfh) {
  _dfw_filter_head in_kernel{};
  if (const int error = convert(compiled, in_kernel, "Could not allocate memory for compiled")) {
    clear(dfh);
    return error;
  }
  dfh.dfh_type |= KMLIB_DFW_HEAD_TYPE_COMPILED;
  kmlib_dfw_compute_master_hash(in_kernel.dfh_hash, dfh.dfh_hash, dfh.dfh_hash);
  kmlib_free_dfh_var(&in_kernel);
  return 0;
}

/// What a lookup is after. A header without a name is never it.
struct Wanted {
  Wanted(const char* text, uint8_t type) : name(text_view(text, KMLIB_DFW_NAME_SIZE)), app_type(type) {}

  bool is(const char* other_name, uint8_t other_app_type) const {
    return !name.empty() && text_view(other_name, KMLIB_DFW_NAME_SIZE) == name && other_app_type == app_type;
  }

  std::string_view name;
  uint8_t app_type;
};

/// The filter that one round of a lookup has come to.
struct Visit {
  uint32_t index;
  bool wanted;
};

// Each of these tells where a walk goes on after a round that asked from index `asked` and came to `visited`: nowhere
// once the walk ends.

/// A walk of one side goes on from where each round came to, in the kernel's order, which need not be that of the
/// numbers. It ends where it would ask again from where it has asked.
auto one_side(uint32_t start_index) {
  return [keys = WalkKeys<uint32_t>(start_index)](uint32_t, uint32_t visited) mutable -> std::optional<uint32_t> {
    if (!keys.advance(visited)) return std::nullopt;
    return visited;
  };
}

/// A walk of the merged view goes on only from a greater index, and asks again from its own a few times.
auto merged_view() {
  return [stalls = 0U](uint32_t asked, uint32_t visited) mutable -> std::optional<uint32_t> {
    if (visited > asked) {
      stalls = 0;
      return visited;
    }
    if (++stalls == kStallsOfMergedView) return std::nullopt;
    return asked;
  };
}

/// Walks with `visit_next(index)`, which gives nothing if its get fails, and returns the wanted index or 0.
template <class NextIndex, class VisitNext>
uint32_t find(uint32_t index, NextIndex next_index, VisitNext visit_next) {
  for (;;) {
    const std::optional<Visit> visit = visit_next(index);
    if (!visit) return 0;
    if (visit->wanted) return visit->index;
    const std::optional<uint32_t> next = next_index(index, visit->index);
    if (!next) return 0;
    index = *next;
  }
}

using GetHead = int (*)(kmlib_cookie* handle, uint32_t index, uint8_t op, _dfw_filter_head* dfh);

template <class NextIndex>
uint32_t find_head(kmlib_cookie* handle, GetHead get, Wanted wanted, uint32_t start_index, NextIndex next_index) {
  return find(start_index, next_index, [&](uint32_t index) -> std::optional<Visit> {
    _dfw_filter_head dfh{};
    if (get(handle, index, KMLIB_OP_GETNEXT, &dfh) != 0) return std::nullopt;
    const Visit visit{dfh.dfh_key.filter_index, wanted.is(dfh.dfh_name, dfh.dfh_app_type)};
    kmlib_free_dfh_var(&dfh);
    return visit;
  });
}

}  // namespace

int kmlib_dfwfhm_get_by_index(kmlib_cookie* handle, uint32_t filter_index, uint8_t op, _dfw_filter_head* dfh) {
  if (!is_get(op) || dfh == nullptr) return KMLIB_EINVAL;
  kmlib_gencfg_req req{.major_type = KMLIB_GENCFG_MAJOR_FIREWALL,
                       .minor_type = KMLIB_DFW_MINOR_FILTER_HEAD,
                       .key_len = sizeof filter_index,
                       .key = &filter_index,
                       .flags = KMLIB_GENCFG_FLAG_KEY};
  Reply<gencfg_msg> head(KMLIB_TYPE_GENCFG);
  const int error = head.fetch([&](gencfg_msg** reply) { return kmlib_gencfg_get(handle, &req, op, reply, nullptr); });
  return error != 0 ? error : kmlib_dfwfhm_decode(head->blob, head->blob_len, dfh);
}

int kmlib_dfw_get_fheader_by_index(kmlib_cookie* handle, uint32_t filter_index, uint8_t op, _dfw_filter_head* dfh) {
  if (!is_get(op) || dfh == nullptr) return KMLIB_EINVAL;
  *dfh = {};
  WalkKeys<uint32_t> keys(filter_index);
  for (CompiledFilter compiled;; filter_index = compiled.index()) {
    const bool published = kmlib_dfwfhm_get_by_index(handle, filter_index, op, dfh) == 0;
    if (const int error = compiled.fetch(handle, filter_index, op)) return published ? 0 : error;
    const uint32_t published_index = dfh->dfh_key.filter_index;
    if (published && published_index < compiled.index()) return 0;
    if (published && published_index == compiled.index() && compiled.has_whole_head()) return merge(compiled, *dfh);

    clear(*dfh);
    if (compiled.has_whole_head()) return convert(compiled, *dfh, "Could not re-allocate memory for");
    if (!compiled.lacks_head()) return KMLIB_EINVAL;
    // The kernel knows the filter but has not compiled it. A walk goes on behind it, unless it has been there before.
    if (op == KMLIB_OP_GET || !keys.advance(compiled.index())) return KMLIB_ENOENT;
  }
}

int kmlib_dfw_compute_master_hash(const void* kernel_hash, const void* config_hash, void* out) {
  if (kernel_hash == nullptr || config_hash == nullptr || out == nullptr) return KMLIB_EINVAL;
  uint8_t both[2][KMLIB_DFW_HASH_SIZE];
  std::memcpy(both[0], kernel_hash, KMLIB_DFW_HASH_SIZE);
  std::memcpy(both[1], config_hash, KMLIB_DFW_HASH_SIZE);
  return md5_cksum(both, sizeof both, sizeof both, out, nullptr);
}

uint32_t kmlib_dfwm_get_index_by_name(kmlib_cookie* handle, const char* name, uint8_t app_type, uint32_t start_index) {
  if (name == nullptr) return 0;
  const Wanted wanted(name, app_type);
  return find(start_index, one_side(start_index), [&](uint32_t index) -> std::optional<Visit> {
    CompiledFilter compiled;
    if (compiled.fetch(handle, index, KMLIB_OP_GETNEXT) != 0) return std::nullopt;
    const kmlib_dfw_compiled_head head = compiled.head();
    return Visit{compiled.index(), compiled.has_whole_head() && wanted.is(head.name, head.app_type)};
  });
}

uint32_t kmlib_dfwfhm_get_index_by_name(kmlib_cookie* handle, const char* name, uint8_t app_type,
                                        uint32_t start_index) {
  if (name == nullptr) return 0;
  return find_head(handle, kmlib_dfwfhm_get_by_index, {name, app_type}, start_index, one_side(start_index));
}

uint32_t kmlib_dfw_get_findex_by_name(kmlib_cookie* handle, const char* name, uint8_t app_type, uint32_t start_index) {
  if (name == nullptr) return 0;
  return find_head(handle, kmlib_dfw_get_fheader_by_index, {name, app_type}, start_index, merged_view());
}
