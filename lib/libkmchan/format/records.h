// Reaching into the records that the formatter prints.
#pragma once

#include <kmchan/idl/header.h>
#include <kmchan/idl/option.h>

#include "channel/memory.h"
#include "channel/views.h"
#include "codec/type_info.h"

namespace kmchan::format {

/// Calls `visit` for each option of a header that is not null.
template <class Visit>
void for_each_option(const rts_hdr& header, Visit visit) {
  for (const rts_msg_info* option : list_view(header.rtsh_info, header.rtsh_info_len)) {
    if (option != nullptr) visit(*option);
  }
}

/// The first option with this very code, or null.
inline const rts_msg_info* find_option(const rts_hdr& header, uint32_t code) {
  for (const rts_msg_info* option : list_view(header.rtsh_info, header.rtsh_info_len)) {
    if (option != nullptr && option->rmi_code == code) return option;
  }
  return nullptr;
}

/// A record decoded from a blob in the tagged encoding, and released with the scope. Its schema's "codecs/NAME.h" must
/// be included.
template <class T>
class Decoded {
 public:
  explicit Decoded(ByteView blob)
      : result_(Codec::tlv_decode(&record_, nullptr, blob.data(), static_cast<uint32_t>(blob.size()), heap_alloc,
                                  nullptr)) {}
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded() { Codec::tlv_release(&record_, nullptr, heap_free, nullptr); }

  /// Whether anything was decoded, without an error.
  explicit operator bool() const { return result_ > 0; }
  /// The decoder's result.
  int32_t result() const { return result_; }

  const T& operator*() const { return record_; }
  const T* operator->() const { return &record_; }

 private:
  using Codec = codec::Codec<T>;

  T record_;
  int32_t result_;
};

}  // namespace kmchan::format
