// Moving blobs through the daemon's compression hooks. The library knows no compressed format itself.
#include "kmlib_gencfg_compression.h"

#include "channel/request.h"

namespace kmchan {
namespace {

/// A hook's result, where one that claims more bytes than it was given room for has failed: nothing behind its room is
/// ours to read.
int within_room(int result, uint32_t written, uint32_t room) {
  return result == 0 && written > room ? KMLIB_EINVAL : result;
}

int report_missing_hooks(kmlib_cookie* handle) {
  kmlib_err(handle, KMLIB_LEVEL_ERROR, "Compression was not initialized for kmlib\n");
  return KMLIB_EOPNOTSUPP;
}

/// A message and its mask in one block that refers to nothing outside, with room for the plain blob in place of its
/// own.
class PlainCopy : public RequestBuffer {
 public:
  PlainCopy(kmlib_cookie* handle, const gencfg_msg& source, const gencfg_msg_mask* source_mask)
      : RequestBuffer(handle, sizeof(gencfg_msg), size_for(source, source_mask != nullptr), Zeroed::kWhole) {
    if (!*this) return;
    copy_message(source);
    if (source_mask != nullptr) copy_mask(*source_mask);
    message().blob = take<uint8_t>(KMLIB_GENCFG_MAX_PLAIN_LEN);
    message().blob_len = KMLIB_GENCFG_MAX_PLAIN_LEN;
  }

  gencfg_msg& message() const { return *static_cast<gencfg_msg*>(start()); }
  uint32_t* mask() const { return reinterpret_cast<uint32_t*>(mask_); }
  gencfg_msg* release() { return static_cast<gencfg_msg*>(disown()); }

 private:
  /// With the most that alignment can add before and behind them.
  template <class T>
  static size_t room_for(size_t count) {
    return alignof(T) + round_up(count * sizeof(T));
  }

  static size_t size_for(const gencfg_msg& source, bool with_mask) {
    size_t size = sizeof(gencfg_msg) + room_for<uint8_t>(source.key_len) +
                  room_for<gencfg_peerinfo>(source.peerinfo_count) + room_for<gencfg_depinfo>(source.depinfo_count);
    for (const gencfg_depinfo& dependency : list_view(source.depinfo, source.depinfo_count)) {
      size += room_for<uint8_t>(dependency.data_len);
    }
    if (with_mask) {
      size += room_for<gencfg_msg_mask>(1) + room_for<gencfg_peerinfo_mask>(source.peerinfo_count) +
              room_for<gencfg_depinfo_mask>(source.depinfo_count);
    }
    return size + KMLIB_GENCFG_MAX_PLAIN_LEN;
  }

  template <class T>
  void move_inside(T*& items, uint32_t count) {
    items = items != nullptr && count != 0 ? copy(items, count) : nullptr;
  }

  /// Takes what says which object this is, where the message stands in the stream and what the object holds. The rest
  /// of the header, its options, `lrid` and the members that nothing names stay 0.
  void copy_message(const gencfg_msg& source) {
    gencfg_msg& plain = message();
    plain.hdr.rtsh_version = source.hdr.rtsh_version;
    plain.hdr.rtsh_type = source.hdr.rtsh_type;
    plain.hdr.rtsh_op = source.hdr.rtsh_op;
    plain.hdr.rtsh_msglen = source.hdr.rtsh_msglen;
    plain.hdr.rtsh_seq = source.hdr.rtsh_seq;
    plain.hdr.rtsh_id = source.hdr.rtsh_id;
    plain.major_type = source.major_type;
    plain.minor_type = source.minor_type;
    plain.flags = source.flags;
    plain.kid = source.kid;
    plain.seq_num = source.seq_num;
    plain.field16 = source.field16;
    plain.key = source.key;
    plain.key_len = source.key_len;
    plain.peerinfo = source.peerinfo;
    plain.peerinfo_count = source.peerinfo_count;
    plain.depinfo = source.depinfo;
    plain.depinfo_count = source.depinfo_count;
    move_inside(plain.key, plain.key_len);
    move_inside(plain.peerinfo, plain.peerinfo_count);
    move_inside(plain.depinfo, plain.depinfo_count);
    for (gencfg_depinfo& dependency : list_view(plain.depinfo, plain.depinfo_count)) {
      move_inside(dependency.data, dependency.data_len);
    }
  }

  void copy_mask(const gencfg_msg_mask& source) {
    mask_ = copy(&source);
    IDL_CLEAR(rts_hdr, &mask_->hdr, rtsh_info);
    mask_->hdr.rtsh_info = nullptr;
    move_inside(mask_->peerinfo, message().peerinfo_count);
    move_inside(mask_->depinfo, message().depinfo_count);
  }

  gencfg_msg_mask* mask_ = nullptr;
};

int replace_by_plain_copy(kmlib_cookie* handle, gencfg_msg*& message, uint32_t** mask) {
  if (handle == nullptr || handle->blob_decompress_fn == nullptr) return report_missing_hooks(handle);
  PlainCopy copy(handle, *message, mask != nullptr ? reinterpret_cast<gencfg_msg_mask*>(*mask) : nullptr);
  if (!copy) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to allocate memory for duplicated gencfg_msg\n");
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to duplicate msg for decompressed blob\n");
    return KMLIB_ENOMEM;
  }

  gencfg_msg& plain = copy.message();
  const int result = handle->blob_decompress_fn(plain.blob, &plain.blob_len, message->blob, message->blob_len);
  const int error = within_room(result, plain.blob_len, KMLIB_GENCFG_MAX_PLAIN_LEN);
  kmlib_err(handle, KMLIB_LEVEL_DEBUG, "Gencfg blob was decompressed from %ld to %ld bytes (rc %d)\n",
            static_cast<long>(message->blob_len), static_cast<long>(plain.blob_len), error);
  if (error != 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to decompress blob (rc %d)\n", error);
    return error;
  }
  kmlib_msg_free(handle, message);
  if (mask != nullptr) *mask = copy.mask();
  message = copy.release();
  return 0;
}

}  // namespace

int compress_blob(kmlib_cookie* handle, kmlib_gencfg_req& req, Owned<void>& storage) {
  if (handle == nullptr || handle->blob_compress_fn == nullptr) return report_missing_hooks(handle);
  if (req.blob == nullptr && req.blob_len != 0) return KMLIB_EINVAL;
  storage.reset(kmlib_size_alloc(handle, req.blob_len));
  if (!storage) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to allocate memory for compressed blob\n");
    return KMLIB_ENOMEM;
  }

  uint32_t length = req.blob_len;
  const int result = handle->blob_compress_fn(storage.get(), &length, req.blob, req.blob_len);
  const int error = within_room(result, length, req.blob_len);
  if (error != 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to compress gencfg blob of %d bytes (rc %d)\n",
              static_cast<int>(req.blob_len), error);
    return error;
  }
  kmlib_err(handle, KMLIB_LEVEL_DEBUG, "Gencfg blob was compressed from %ld to %ld bytes (rc %d)\n",
            static_cast<long>(req.blob_len), static_cast<long>(length), 0);
  req.blob = storage.get();
  req.blob_len = length;
  return 0;
}

}  // namespace kmchan

void kmlib_init_blob_compression(kmlib_cookie* handle, kmlib_blob_fn compress, kmlib_blob_fn decompress) {
  if (handle == nullptr || compress == nullptr || decompress == nullptr) return;
  handle->blob_compress_fn = compress;
  handle->blob_decompress_fn = decompress;
}

int kmlib_gencfg_blob_decompress(kmlib_cookie* handle, gencfg_msg** message, uint32_t** mask) {
  if (message == nullptr || *message == nullptr) return KMLIB_EINVAL;
  if ((*message)->blob_len == 0) return 0;
  const int error = kmchan::replace_by_plain_copy(handle, *message, mask);
  if (error != 0) (*message)->blob_len = 0;
  return error;
}

int kmlib_gencfg_async(kmlib_cookie* handle, gencfg_msg** message) {
  if (message == nullptr || *message == nullptr) return KMLIB_EINVAL;
  if (((*message)->flags & KMLIB_GENCFG_FLAG_COMPRESSED) == 0) return 0;
  return kmlib_gencfg_blob_decompress(handle, message, nullptr);
}
