// Route tables, routes and route classes. They are kept apart: a route needs neither its table nor its next hop.
#include <kmchan/route.h>
#include <kmchan/route_table.h>

#include "channel/request.h"
#include "services.h"
#include "store.h"

namespace kmstandin {
namespace {

using kmchan::text_view;

constexpr bool is_add(uint8_t op) { return op == KMLIB_OP_ADD || op == KMLIB_OP_ADD_GET; }

class Tables {
 public:
  Answer serve(const rtb_msg& request) {
    const std::optional<Key> key = key_of(request);
    if (!key) return {.error = KMLIB_ENOENT};
    const rtb_msg* current = tables_.find(*key);
    const uint8_t op = request.rtbm_hdr.rtsh_op;
    // The services channel is set by an add with an option, also for a table that is there.
    const bool changes = op == KMLIB_OP_CHANGE || (op == KMLIB_OP_ADD && request.rtbm_hdr.rtsh_info_len != 0);
    if (current != nullptr && changes) return tables_.change(*key, changed(*current, request), op);
    return tables_.apply(*key, request, op);
  }

 private:
  using Key = std::pair<uint8_t, uint16_t>;  // family, id

  static std::string_view name_of(const rtb_msg& table) { return text_view(table.rtbm_name, table.rtbm_name_len); }

  std::optional<Key> key_of(const rtb_msg& request) const {
    if (request.rtbm_tid != KMLIB_RTB_ID_BY_NAME) return Key{request.rtbm_af, request.rtbm_tid};
    return tables_.key_where(
        [&](const rtb_msg& table) { return table.rtbm_af == request.rtbm_af && name_of(table) == name_of(request); });
  }

  static rtb_msg changed(rtb_msg table, const rtb_msg& request) {
    table.rtbm_hdr = request.rtbm_hdr;
    table.rtbm_field11 = request.rtbm_field11;
    table.rtbm_field20 = request.rtbm_field20;
    table.rtbm_field21 = request.rtbm_field21;
    if (request.rtbm_name_len != 0) {
      table.rtbm_name = request.rtbm_name;
      table.rtbm_name_len = request.rtbm_name_len;
    }
    return table;
  }

  Store<Key, rtb_msg> tables_;
};

class Routes {
 public:
  Answer serve(const rt_msg& request) {
    if (!is_whole(request.rt_prefix)) return {.error = KMLIB_EINVAL};
    const Key key = key_of(request.rt_tid, request.rt_af, request.rt_prefix, request.rt_prefix.pfx_plen);
    const uint8_t op = request.rt_hdr.rtsh_op;
    if (kmchan::is_get(op)) return get(key, request.rt_type, op);
    rt_msg route = request;
    if (is_add(op))
      route.rt_ack_idx = (route.rt_hdr.rtsh_flags & KMLIB_HDR_FLAG_REQ_ACK) != 0 ? ++acknowledgements_ : 0;
    return routes_.apply(key, route, op);
  }

  /// Answers with the longest prefix that covers the one asked for.
  Answer match(const rtm_msg& request) {
    if (!is_whole(request.rtmm_prefix)) return {.error = KMLIB_EINVAL};
    for (int length = request.rtmm_prefix.pfx_plen; length >= 0; --length) {
      const Key key = key_of(request.rtmm_tid, request.rtmm_af, request.rtmm_prefix, static_cast<uint16_t>(length));
      if (routes_.find(key) != nullptr) return routes_.get(key, KMLIB_OP_GET);
    }
    return {.error = KMLIB_ENOENT};
  }

 private:
  struct Key {
    uint16_t table;
    uint8_t family;
    std::string address;
    uint16_t length;

    auto operator<=>(const Key&) const = default;
  };

  static bool is_whole(const prefix& given) { return given.pfx_addr_len >= kmchan::prefix_size(given.pfx_plen); }

  /// The key of the first `length` bits of a prefix.
  static Key key_of(uint16_t table, uint8_t family, const prefix& given, uint16_t length) {
    std::string address(given.pfx_addr, given.pfx_addr + kmchan::prefix_size(length));
    if (const int used = length % CHAR_BIT) {
      address.back() = static_cast<char>(address.back() & (UINT8_MAX << (CHAR_BIT - used)));
    }
    return {table, family, std::move(address), length};
  }

  /// A get-next stays inside its table and family. A get with a type and no prefix finds the first route of that type.
  Answer get(const Key& key, uint8_t type, uint8_t op) const {
    const bool by_type = op == KMLIB_OP_GET && key.length == 0 && type != 0;
    if (op == KMLIB_OP_GET && !by_type) return routes_.get(key, op);
    const auto& all = routes_.objects();
    for (auto next = by_type ? all.lower_bound(key) : all.upper_bound(key); next != all.end(); ++next) {
      if (next->first.table != key.table || next->first.family != key.family) break;
      const rt_msg& route = next->second.as<rt_msg>();
      if (!by_type || route.rt_type == type) return {.replies = {with_op(route, op)}};
    }
    return {.error = KMLIB_ENOENT};
  }

  Store<Key, rt_msg> routes_;
  uint16_t acknowledgements_ = 0;
};

class Classes {
 public:
  Answer serve(const ntbl_msg& request) {
    const uint8_t op = request.ntbl_hdr.rtsh_op;
    const std::optional<Key> named = classes_.key_where([&](const ntbl_msg& known) {
      return known.ntbl_table_id == request.ntbl_table_id && name_of(known) == name_of(request);
    });
    if (is_add(op)) return named ? Answer{.error = KMLIB_EEXIST} : add(request);
    if (!named && !name_of(request).empty()) return {.error = KMLIB_ENOENT};
    return classes_.apply(named.value_or(key_of(request)), request, op);
  }

 private:
  using Key = std::pair<uint8_t, uint16_t>;  // table, class id

  static Key key_of(const ntbl_msg& entry) { return {entry.ntbl_table_id, entry.ntbl_class_id}; }
  static std::string_view name_of(const ntbl_msg& entry) { return text_view(entry.ntbl_name, entry.ntbl_name_len); }

  /// A class id of 0 leaves the choice to the kernel.
  Answer add(ntbl_msg entry) {
    if (name_of(entry).empty()) return {.error = KMLIB_EINVAL};
    if (entry.ntbl_class_id == 0) {
      do ++entry.ntbl_class_id;
      while (classes_.find(key_of(entry)) != nullptr);
    }
    return classes_.add(key_of(entry), entry, entry.ntbl_hdr.rtsh_op);
  }

  Store<Key, ntbl_msg> classes_;
};

}  // namespace

void add_route_services(Kernel& kernel) {
  const auto routes = std::make_shared<Routes>();
  kernel.serve(KMLIB_TYPE_ROUTE, framed_service(routes, &Routes::serve));
  kernel.serve(KMLIB_TYPE_RTMATCH, framed_service(routes, &Routes::match));
  kernel.serve(KMLIB_TYPE_RTTABLE, framed_service(std::make_shared<Tables>(), &Tables::serve));
  kernel.serve(KMLIB_TYPE_RT_CLASS, framed_service(std::make_shared<Classes>(), &Classes::serve));
  // The caller waits for an answer; the request itself says that there are no statistics.
  kernel.serve(KMLIB_TYPE_RTSTATS, echo);
}

}  // namespace kmstandin
