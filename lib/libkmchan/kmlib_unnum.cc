// Turns the address notifications of donors into calls for those who borrow their addresses.
#include <kmchan/idl/option.h>
#include <kmchan/iff.h>
#include <kmchan/unnum.h>
#include <kmhost/itable.h>

#include <utility>

#include "async/registration.h"
#include "channel/private_handle.h"
#include "channel/reply.h"

using namespace kmchan;

namespace {

/// A callback may read a whole IPv6 address, however few bytes the notification had.
constexpr size_t kLongestAddress = 16;

/// One of the host's tables, of records that it owns. All zeros is an empty one.
template <class T>
class Table {
 public:
  T* find(uint32_t key) const { return table_ != nullptr ? static_cast<T*>(itable32_lookup(table_, &key)) : nullptr; }

  /// A new zeroed record under a key that is free; null if there is no memory.
  T* add(uint32_t key) {
    if (table_ == nullptr) table_ = itable32_create();
    Owned<T> record = allocate<T>();
    return table_ != nullptr && record && itable32_insert(table_, record.get(), &key) == 0 ? record.release() : nullptr;
  }

  bool remove(uint32_t key) {
    const Owned<T> record(find(key));
    if (record) itable32_remove(table_, &key);
    return record != nullptr;
  }

  /// Visits the records in the order of their keys, until `visit` returns false. It may add and remove records; if it
  /// destroys the table, it must return false.
  template <class Visit>
  void walk(Visit visit) const {
    if (table_ == nullptr) return;
    uint32_t key = 0;
    // The host's walk gives only the keys above the one that it starts from.
    if (T* first = find(key); first != nullptr && !visit(first)) return;
    while (T* next = static_cast<T*>(itable32_getnext(table_, &key, &key))) {
      if (!visit(next)) return;
    }
  }

  void destroy() {
    walk([](T* record) { return kmhost_free(record), true; });
    if (table_ != nullptr) itable32_destroy(std::exchange(table_, nullptr));
  }

 private:
  itable32* table_;
};

/// A record of its own, because a table cannot hold a null value.
struct Interest {
  void* value;
};

/// Stays until tracking ends, also without interests, so a callback cannot take it from under a report.
struct Donor {
  Table<Interest> interests;
  uint32_t count;
};

struct Change {
  const Donor* donor;
  uint8_t op;
  uint8_t af;
  uint16_t prefix_length;
  uint16_t flags;
  uint8_t* address;  ///< null once the report has taken it
};

}  // namespace

struct kmlib_unnum_info {
  /// Null for a family that is not tracked.
  Table<Donor>* donors_of(uint8_t af) {
    return af == KMLIB_AF_INET ? &inet_donors : af == KMLIB_AF_INET6 ? &inet6_donors : nullptr;
  }

  Table<Donor> inet_donors;
  Table<Donor> inet6_donors;
  kmlib_unnum_fn callback;
  kmlib_cookie* private_handle;
  bool pending;  ///< from the save to the end of the report
  Change change;
  bool* ended;  ///< during a report: where to tell it that a callback has ended the tracking
};

namespace {

kmlib_unnum_info* tracking_of(const kmlib_cookie* handle) { return handle != nullptr ? handle->unnum_info : nullptr; }

int add_interest(Table<Donor>& donors, uint32_t donor_index, uint32_t key, void* value) {
  Donor* donor = donors.find(donor_index);
  if (donor == nullptr) donor = donors.add(donor_index);
  if (donor == nullptr) return KMLIB_ENOMEM;
  if (donor->interests.find(key) != nullptr) return KMLIB_EEXIST;
  Interest* interest = donor->interests.add(key);
  if (interest == nullptr) return KMLIB_ENOMEM;
  interest->value = value;
  ++donor->count;
  return 0;
}

int remove_interest(Donor* donor, uint32_t key) {
  if (donor == nullptr || !donor->interests.remove(key)) return KMLIB_ENOENT;
  --donor->count;
  return 0;
}

}  // namespace

int kmlib_unnum_ifa_register_callback(kmlib_cookie* handle, kmlib_unnum_fn callback) {
  if (!is_asynchronous(handle)) return KMLIB_EINVAL;
  if (handle->unnum_info == nullptr) handle->unnum_info = allocate<kmlib_unnum_info>().release();
  if (handle->unnum_info == nullptr) return KMLIB_ENOMEM;
  handle->unnum_info->callback = callback;
  return 0;
}

int kmlib_unnum_ifa_register_interest(kmlib_cookie* handle, uint32_t key, uint32_t donor, uint8_t af, uint8_t add,
                                      void* value) {
  kmlib_unnum_info* tracking = tracking_of(handle);
  Table<Donor>* donors = tracking != nullptr ? tracking->donors_of(af) : nullptr;
  if (donors == nullptr) return KMLIB_EINVAL;
  if (kept_handle(tracking->private_handle) == nullptr) return -1;
  return add != 0 ? add_interest(*donors, donor, key, value) : remove_interest(donors->find(donor), key);
}

int kmlib_unnum_get_donor_ifl_idx(kmlib_cookie* handle, uint32_t index, uint8_t af, uint32_t* donor) {
  if (donor == nullptr) return KMLIB_EINVAL;
  Reply<iff_msg> family(KMLIB_TYPE_IFFAMILY);
  const auto get = [&](iff_msg** reply) {
    return kmlib_iffm_get_by_index(handle, index, af, KMLIB_OP_GET, reply, nullptr);
  };
  if (const int error = family.fetch(get)) return error;
  if ((family->flags & KMLIB_IFF_FLAG_UNNUMBERED) == 0) return KMLIB_EINVAL;
  for (const rts_msg_info* option : list_view(family->hdr.rtsh_info, family->hdr.rtsh_info_len)) {
    if (option != nullptr && option->rmi_code == RMI_IFF_TLV_UNNUM_INFO) {
      *donor = option->rmi_arm.iff_tlv_unnum_info.donor_ifl_idx.idx_value;
    }
  }
  return 0;
}

int kmlib_unnum_ifa_save_msg(kmlib_cookie* handle, const ifa_msg* message) {
  kmlib_unnum_info* tracking = tracking_of(handle);
  const Table<Donor>* donors = tracking != nullptr && message != nullptr ? tracking->donors_of(message->af) : nullptr;
  if (donors == nullptr) return -1;
  if (tracking->pending) {
    kmlib_err(handle, KMLIB_LEVEL_WARNING, "Async event arrived while processing pending for a previous event\n");
    return -1;
  }
  const Donor* donor = donors->find(message->idx.idx_value);
  if (donor == nullptr || donor->count == 0) return -1;

  const ByteView local(message->local.pfx_addr, message->local.pfx_addr_len);
  Owned<uint8_t> address = allocate<uint8_t>(std::max(local.size(), kLongestAddress));
  if (!address) return -1;
  local.copy_to(address.get());
  tracking->change = {donor,          message->hdr.rtsh_op, message->af, message->dest.pfx_plen,
                      message->flags, address.release()};
  tracking->pending = true;
  return 0;
}

void kmlib_unnum_ifa_report(kmlib_cookie* handle) {
  kmlib_unnum_info* tracking = tracking_of(handle);
  if (tracking == nullptr || tracking->change.address == nullptr) return;
  const Change change = std::exchange(tracking->change, {});
  const Owned<uint8_t> address(change.address);
  bool ended = false;
  tracking->ended = &ended;
  change.donor->interests.walk([&](const Interest* interest) {
    if (tracking->callback != nullptr) {
      tracking->callback(interest->value, change.op, change.af, address.get(), change.prefix_length, change.flags);
    }
    return !ended;
  });
  if (ended) return;
  tracking->ended = nullptr;
  tracking->pending = false;
}

void kmlib_unnum_ifa_cleanup(kmlib_cookie* handle) {
  if (tracking_of(handle) == nullptr) return;
  const Owned<kmlib_unnum_info> tracking(std::exchange(handle->unnum_info, nullptr));
  if (tracking->ended != nullptr) *tracking->ended = true;
  for (Table<Donor>* donors : {&tracking->inet_donors, &tracking->inet6_donors}) {
    donors->walk([](Donor* donor) { return donor->interests.destroy(), true; });
    donors->destroy();
  }
  kmhost_free(tracking->change.address);
  kmlib_close(tracking->private_handle);
}
