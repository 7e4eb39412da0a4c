// Publishing and fetching generic configuration.
#include <kmchan/gencfg.h>

#include <algorithm>
#include <limits>

#include "async/registration.h"
#include "channel/request.h"
#include "channel/views.h"
#include "kmlib_gencfg_compression.h"

using namespace kmchan;

namespace {

constexpr uint16_t kFixedLength = IDL_TARGET_SIZEOF(gencfg_msg);

template <class Record>
bool has(const Record& record, uint32_t flag) {
  return (record.flags & flag) != 0;
}

/// The caller's own counter and callbacks, with the handle standing in for those that are null. A null handle stands
/// in as the channel's calls take one: it has no memory to give, nothing to write or read with, and no number.
struct Channel {
  kmlib_cookie* handle;
  uint32_t* seq;
  void* context;
  kmlib_gencfg_alloc_fn alloc_fn;
  kmlib_gencfg_free_fn free_fn;
  kmlib_gencfg_write_fn write_fn;
  kmlib_gencfg_read_fn read_fn;

  int take_seq(uint32_t& number) const {
    if (seq == nullptr) return kmlib_seq_get_next(handle, &number);
    number = ++*seq;
    return 0;
  }

  void* allocate(uint32_t size) const { return alloc_fn != nullptr ? alloc_fn(size) : kmlib_size_alloc(handle, size); }

  void release(void* request) const { free_fn != nullptr ? free_fn(request) : kmlib_msg_free(handle, request); }

  /// The channel's own write owes the answer to the call if the call `reads` it through the channel: a read function
  /// of the daemon's reads what it will, and on a handle that hears, what it does not read is the handlers'.
  int write(gencfg_msg* request, bool reads) const {
    if (write_fn != nullptr) return write_fn(context, request);
    return write_framed(handle, request, nullptr, reads && read_fn == nullptr, KMLIB_TYPE_GENCFG);
  }

  int read(gencfg_msg*& reply, uint32_t** mask) const {
    if (read_fn != nullptr) return read_fn(context, &reply, mask);
    if (handle == nullptr) return KMLIB_EINVAL;
    void* record = nullptr;
    const int error = read_reply(handle, Awaited::frame(KMLIB_TYPE_GENCFG, seq != nullptr ? *seq : handle->seq),
                                 Read::kLong, &record, mask);
    reply = static_cast<gencfg_msg*>(record);
    return error;
  }
};

/// An entry's data travels from its pointer, so a length without one would go out as no data at all.
bool lacks_its_data(const gencfg_depinfo& dependency) { return dependency.data == nullptr && dependency.data_len != 0; }

bool flags_are_consistent(const kmlib_gencfg_req& req, uint8_t op) {
  if (req.flags == 0 && !is_get(op)) return false;
  if (has(req, KMLIB_GENCFG_FLAG_DEPINFO)) {
    if (req.depinfo == nullptr || req.depinfo_count == 0) return false;
    if (std::ranges::any_of(list_view(req.depinfo, req.depinfo_count), lacks_its_data)) return false;
  }
  return req.peer_count == 0 || req.peers != nullptr;
}

/// Only a key that is sent has to be whole. A get-next with an empty one asks for the first object, and a bulk request
/// may go without one.
bool key_is_consistent(const kmlib_gencfg_req& req, uint8_t op) {
  if (!has(req, KMLIB_GENCFG_FLAG_KEY)) return true;
  if (op == KMLIB_OP_GETNEXT) return (req.key_len == 0) == (req.key == nullptr);
  return has(req, KMLIB_GENCFG_FLAG_BULK) || (req.key_len != 0 && req.key != nullptr);
}

/// The record's members are not const because decoders fill them; a request's are only read.
uint8_t* lent(const void* bytes) { return static_cast<uint8_t*>(const_cast<void*>(bytes)); }

void fill(gencfg_msg& request, const kmlib_gencfg_req& req, uint8_t op, uint32_t seq) {
  std::memset(&request, 0, sizeof request);
  init_header(request.hdr, KMLIB_TYPE_GENCFG, op, kFixedLength);
  request.hdr.rtsh_msglen = kFixedLength;
  request.hdr.rtsh_seq = seq;
  request.major_type = req.major_type;
  request.minor_type = req.minor_type;
  request.seq_num = req.seq_num;
  request.flags = req.flags;
  request.peerinfo = req.peers;
  request.peerinfo_count = req.peer_count;
  request.field16 = req.field16;
  request.lrid = req.lrid;
  if (has(req, KMLIB_GENCFG_FLAG_KID)) request.kid = req.kid;
  if (req.blob != nullptr && req.blob_len != 0) {
    request.blob = lent(req.blob);
    request.blob_len = req.blob_len;
  }
  if (has(req, KMLIB_GENCFG_FLAG_KEY)) {
    request.key = lent(req.key);
    request.key_len = req.key_len;
  }
  if (has(req, KMLIB_GENCFG_FLAG_DEPINFO)) {
    request.depinfo = req.depinfo;
    request.depinfo_count = req.depinfo_count;
  }
}

/// The caller's counts are narrower than a message's: they show as many items as they can.
template <class Count>
void set_count(Count& count, uint32_t items) {
  count = static_cast<Count>(std::min<uint32_t>(items, std::numeric_limits<Count>::max()));
}

void copy_back(kmlib_gencfg_req& req, const gencfg_msg& reply) {
  req.major_type = reply.major_type;
  req.minor_type = reply.minor_type;
  req.kid = reply.kid;
  req.flags = reply.flags;
  req.seq_num = reply.seq_num;
  req.lrid = reply.lrid;
  req.blob = reply.blob_len != 0 ? reply.blob : nullptr;
  req.blob_len = reply.blob_len;
  req.key = has(reply, KMLIB_GENCFG_FLAG_KEY) ? reply.key : nullptr;
  set_count(req.key_len, reply.key_len);
  req.depinfo = has(reply, KMLIB_GENCFG_FLAG_DEPINFO) ? reply.depinfo : nullptr;
  set_count(req.depinfo_count, reply.depinfo_count);
  req.peers = reply.peerinfo;
  set_count(req.peer_count, reply.peerinfo_count);
}

/// Reads the reply, decompresses it and copies it back.
int receive(const Channel& channel, kmlib_gencfg_req& req, uint8_t op, gencfg_msg*& reply, uint32_t** mask) {
  // The caller's mask pointer may hold anything, so it cannot tell whether this reply has a mask.
  uint32_t* reply_mask = nullptr;
  reply = nullptr;
  int error = channel.read(reply, mask != nullptr ? &reply_mask : nullptr);
  if (reply == nullptr || header_of(reply).rtsh_type != KMLIB_TYPE_GENCFG) {
    kmhost_free(reply);
    return fail(&reply, error != 0 ? error : KMLIB_EINVAL);
  }
  if (error == 0 && has(*reply, KMLIB_GENCFG_FLAG_COMPRESSED)) {
    const int failure = kmlib_gencfg_blob_decompress(channel.handle, &reply, &reply_mask);
    if (op != KMLIB_OP_GETNEXT) error = failure;
  }
  if (mask != nullptr && reply_mask != nullptr) *mask = reply_mask;
  if ((error == 0 && is_get(op)) || has(req, KMLIB_GENCFG_FLAG_BULK)) copy_back(req, *reply);
  return error;
}

}  // namespace

int kmlib_gencfg_op_export(kmlib_cookie* handle, kmlib_gencfg_req* req, uint8_t op, gencfg_msg** reply, uint32_t** mask,
                           uint32_t* seq, void* context, kmlib_gencfg_alloc_fn alloc_fn, kmlib_gencfg_free_fn free_fn,
                           kmlib_gencfg_write_fn write_fn, kmlib_gencfg_read_fn read_fn) {
  const Channel channel{handle, seq, context, alloc_fn, free_fn, write_fn, read_fn};
  if (req == nullptr || (is_get_like(op) && reply == nullptr)) return KMLIB_EINVAL;
  if (!flags_are_consistent(*req, op)) return KMLIB_EINVAL;
  if (has(*req, KMLIB_GENCFG_FLAG_KEY) && req->key_len > KMLIB_GENCFG_MAX_KEY_LEN) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Gencfg blob key length (%u) is greater than %u bytes\n",
              unsigned{req->key_len}, unsigned{KMLIB_GENCFG_MAX_KEY_LEN});
    return KMLIB_EINVAL;
  }

  // Only this copy ever points to the compressed blob, so the caller's record keeps its own on every exit.
  kmlib_gencfg_req outgoing = *req;
  Owned<void> compressed;
  if (has(*req, KMLIB_GENCFG_FLAG_COMPRESSED) && (op == KMLIB_OP_ADD || op == KMLIB_OP_CHANGE)) {
    if (const int error = compress_blob(handle, outgoing, compressed)) return error;
  }
  if (outgoing.blob_len > KMLIB_GENCFG_MAX_BLOB_LEN) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Gencfg blob is too large (%d bytes)\n", static_cast<int>(outgoing.blob_len));
    return KMLIB_ENOSPC;
  }
  if (!key_is_consistent(*req, op)) return KMLIB_EINVAL;

  auto* request = static_cast<gencfg_msg*>(channel.allocate(sizeof(gencfg_msg)));
  if (request == nullptr) return KMLIB_ENOMEM;
  uint32_t number = 0;
  int error = channel.take_seq(number);
  if (error == 0) {
    fill(*request, outgoing, op, number);
    error = channel.write(request, is_get_like(op));
  }
  if (error == 0 && is_get_like(op)) error = receive(channel, *req, op, *reply, mask);
  channel.release(request);
  return error;
}

int kmlib_gencfg_op(kmlib_cookie* handle, kmlib_gencfg_req* req, uint8_t op, gencfg_msg** reply, uint32_t** mask) {
  if (handle == nullptr) return KMLIB_EINVAL;
  return kmlib_gencfg_op_export(handle, req, op, reply, mask, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int kmlib_gencfg_add(kmlib_cookie* handle, kmlib_gencfg_req* req) {
  return kmlib_gencfg_op(handle, req, KMLIB_OP_ADD, nullptr, nullptr);
}

int kmlib_gencfg_change(kmlib_cookie* handle, kmlib_gencfg_req* req) {
  return kmlib_gencfg_op(handle, req, KMLIB_OP_CHANGE, nullptr, nullptr);
}

int kmlib_gencfg_delete(kmlib_cookie* handle, kmlib_gencfg_req* req) {
  return kmlib_gencfg_op(handle, req, KMLIB_OP_DELETE, nullptr, nullptr);
}

int kmlib_gencfg_get(kmlib_cookie* handle, kmlib_gencfg_req* req, uint8_t op, gencfg_msg** reply, uint32_t** mask) {
  return kmlib_gencfg_op(handle, req, op, reply, mask);
}

int kmlib_gencfg_add_and_get(kmlib_cookie* handle, kmlib_gencfg_req* req, gencfg_msg** reply, uint32_t** mask) {
  return kmlib_gencfg_op(handle, req, KMLIB_OP_ADD_GET, reply, mask);
}

int kmlib_gencfg_change_and_get(kmlib_cookie* handle, kmlib_gencfg_req* req, gencfg_msg** reply, uint32_t** mask) {
  return kmlib_gencfg_op(handle, req, KMLIB_OP_CHG_GET, reply, mask);
}

int kmlib_gencfg_bulk_delete(kmlib_cookie* handle, kmlib_gencfg_req* req, gencfg_msg** reply, uint32_t** mask) {
  if (req == nullptr) return KMLIB_EINVAL;
  req->flags |= KMLIB_GENCFG_FLAG_BULK;
  return kmlib_gencfg_change_and_get(handle, req, reply, mask);
}

int kmlib_gencfg_delete_prefix_key(kmlib_cookie* handle, kmlib_gencfg_req* req, gencfg_msg** reply, uint32_t** mask) {
  if (req == nullptr) return KMLIB_EINVAL;
  if (has(*req, KMLIB_GENCFG_FLAG_KID)) return KMLIB_EOPNOTSUPP;
  req->flags |= KMLIB_GENCFG_FLAG_PREFIX_KEY;
  return kmlib_gencfg_change_and_get(handle, req, reply, mask);
}

int kmlib_gencfg_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_GENCFG}, arg, handler);
}
