// Route tables.
#include <kmchan/route_table.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/route_table.h"

using namespace kmchan;

namespace {

using TableRequest = Request<rtb_msg>;

constexpr size_t kLongestName = 127;
constexpr char kDefaultTableName[] = "default";

/// What the adds without a logical router send.
constexpr char kNoRouterName[] = "null";
constexpr uint32_t kPlainPrflags = 1;

/// The services channel is the last entry of a list that is otherwise zero; its id is also its place in the list.
constexpr uint32_t kChannelEntryType = 2;
constexpr uint32_t kChannelEntryId = 10;

/// The length word of a request with a services channel counts this much for each word of the name, and for the
/// option.
constexpr uint32_t kChannelLengthUnit = 40;

/// Numbers the request, and fills in what every request says about its table.
void name_table(TableRequest& request, uint16_t tid, uint8_t af, const char* name) {
  request.number();
  request->rtbm_tid = tid;
  request->rtbm_af = af;
  request.set_text(request->rtbm_name, request->rtbm_name_len, name, kLongestName);
}

void set_update_values(TableRequest& request, uint32_t value11, uint32_t value20, uint16_t value21) {
  request->rtbm_field11.idx_value = value11;
  request->rtbm_field20.idx_value = value20;
  request->rtbm_field21 = value21;
}

int kmlib_rtbm_get_common(kmlib_cookie* handle, uint16_t tid, uint8_t af, const char* name, uint8_t op, rtb_msg** reply,
                          uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  TableRequest request(handle, KMLIB_TYPE_RTTABLE, op);
  if (!request) return KMLIB_ENOMEM;
  name_table(request, tid, af, name);
  return with_reply_mask(mask, Read::kStandard,
                         [&](uint32_t** received) { return request.get(Read::kStandard, reply, received); });
}

}  // namespace

int kmlib_rtbm_add_lr(kmlib_cookie* handle, const char* name, uint16_t tid, uint8_t af, const char* lrname,
                      uint8_t lrid, uint8_t flags, uint32_t prflags) {
  if (handle == nullptr) return KMLIB_EINVAL;
  TableRequest request(handle, KMLIB_TYPE_RTTABLE, KMLIB_OP_ADD);
  if (!request) return KMLIB_ENOMEM;
  request.header().rtsh_flags = flags;
  request.state_length();
  name_table(request, tid, af, name != nullptr ? name : kDefaultTableName);
  if (name == nullptr) request->rtbm_flags = KMLIB_RTB_FLAG_DEFAULT;
  request->rtbm_lrid = lrid;
  request->rtbm_prflags = prflags;
  request.set_text(request->rtbm_lrname, request->rtbm_lrname_len, lrname, kLongestName);
  return request.send();
}

int kmlib_rtbm_add_prflag(kmlib_cookie* handle, const char* name, uint16_t tid, uint8_t af, uint8_t flags,
                          uint32_t prflags) {
  return kmlib_rtbm_add_lr(handle, name, tid, af, kNoRouterName, 0, flags, prflags);
}

int kmlib_rtbm_add(kmlib_cookie* handle, const char* name, uint16_t tid, uint8_t af, uint8_t flags) {
  return kmlib_rtbm_add_prflag(handle, name, tid, af, flags, kPlainPrflags);
}

int kmlib_rtbm_update(kmlib_cookie* handle, uint16_t tid, uint8_t af, uint32_t value11, const char* name,
                      uint32_t value20, uint16_t value21, uint8_t op) {
  if (handle == nullptr) return KMLIB_EINVAL;
  TableRequest request(handle, KMLIB_TYPE_RTTABLE, op);
  if (!request) return KMLIB_ENOMEM;
  request.state_length();
  name_table(request, tid, af, name);
  set_update_values(request, value11, value20, value21);
  return request.send();
}

int kmlib_rtbm_update_svcs_chan(kmlib_cookie* handle, uint16_t tid, uint8_t af, uint32_t value11, const char* name,
                                uint32_t value20, uint16_t value21, uint16_t chan, uint32_t prflags) {
  if (handle == nullptr) return KMLIB_EINVAL;
  TableRequest request(handle, KMLIB_TYPE_RTTABLE, KMLIB_OP_ADD);
  if (!request) return KMLIB_ENOMEM;
  name_table(request, tid, af, name);
  set_update_values(request, value11, value20, value21);
  request->rtbm_prflags = prflags;

  iftlv_type_id_idx_idl entries[kChannelEntryId + 1] = {};
  entries[kChannelEntryId] = {kChannelEntryType, kChannelEntryId, chan};
  const iftlv_type_id_idx_seq list{entries, std::size(entries)};
  request.add_option(RMI_IFTLV_TYPE_ID_IDX_SEQ, {&list, sizeof list});

  const auto name_words = static_cast<uint32_t>(round_up(request->rtbm_name_len) / sizeof(uint32_t));
  request.header().rtsh_msglen = TableRequest::kFixedLength + kChannelLengthUnit * (name_words + 1);
  return request.send();
}

int kmlib_rtbm_get_by_index(kmlib_cookie* handle, uint8_t af, uint16_t tid, uint8_t op, rtb_msg** reply,
                            uint32_t** mask) {
  return kmlib_rtbm_get_common(handle, tid, af, nullptr, op, reply, mask);
}

int kmlib_rtbm_get_by_name(kmlib_cookie* handle, uint8_t af, const char* name, rtb_msg** reply, uint32_t** mask) {
  return kmlib_rtbm_get_common(handle, KMLIB_RTB_ID_BY_NAME, af, name, KMLIB_OP_GET, reply, mask);
}

int kmlib_rtbm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_RTTABLE}, arg, handler);
}
