// The blob store of generic configuration.
#include <kmchan/gencfg.h>

#include <bit>

#include "services.h"
#include "store.h"

namespace kmstandin {
namespace {

struct BlobKey {
  std::pair<uint16_t, uint16_t> type;
  std::string bytes;

  auto operator<=>(const BlobKey&) const = default;
};

std::string key_bytes(const gencfg_msg& message) { return {message.key, message.key + message.key_len}; }

BlobKey key_of(const gencfg_msg& message) {
  BlobKey key{{message.major_type, message.minor_type}, key_bytes(message)};
  // Keys of one word are indexes in host order, which the big-endian router walks in numeric order.
  if (key.bytes.size() == sizeof(uint32_t) && std::endian::native == std::endian::little) {
    std::ranges::reverse(key.bytes);
  }
  return key;
}

class Blobs {
 public:
  Answer serve(const gencfg_msg& request) {
    const uint8_t op = request.hdr.rtsh_op;
    if (op == KMLIB_OP_CHG_GET && (request.flags & kDeletesMany) != 0) return remove_many(request);

    gencfg_msg object = request;
    object.flags &= ~kDeletesMany;
    if (op == KMLIB_OP_ADD || op == KMLIB_OP_ADD_GET) {
      object.kid = ++last_kid_;
      return blobs_.add(key_of(object), object, op);
    }

    const std::optional<BlobKey> key = key_meant_by(request);
    if (!key) return {.error = KMLIB_ENOENT};
    if (const gencfg_msg* current = blobs_.find(*key)) {
      object.kid = current->kid;
      object.key = current->key;
      object.key_len = current->key_len;
      object.flags |= current->flags & KMLIB_GENCFG_FLAG_KEY;
    }
    const Answer answer = blobs_.apply(*key, object, op);
    const bool left_its_type = !answer.replies.empty() && key_of(answer.replies[0].as<gencfg_msg>()).type != key->type;
    return left_its_type ? Answer{.error = KMLIB_ENOENT} : answer;
  }

 private:
  static constexpr uint32_t kDeletesMany = KMLIB_GENCFG_FLAG_BULK | KMLIB_GENCFG_FLAG_PREFIX_KEY;

  std::optional<BlobKey> key_meant_by(const gencfg_msg& request) const {
    if ((request.flags & KMLIB_GENCFG_FLAG_KID) == 0) return key_of(request);
    return blobs_.key_where([&](const gencfg_msg& object) { return object.kid == request.kid; });
  }

  /// Removes the objects of the request's type: all of them, or those whose keys start with its key.
  Answer remove_many(const gencfg_msg& request) {
    const std::string prefix = (request.flags & KMLIB_GENCFG_FLAG_PREFIX_KEY) != 0 ? key_bytes(request) : "";
    const auto is_meant = [&](const gencfg_msg& object) {
      return key_of(object).type == key_of(request).type && key_bytes(object).starts_with(prefix);
    };
    Answer answer{.replies = {Message::framed(&request)}};
    while (const std::optional<BlobKey> key = blobs_.key_where(is_meant)) {
      answer.notifications.push_back(blobs_.remove(*key).notifications[0]);
    }
    return answer;
  }

  Store<BlobKey, gencfg_msg> blobs_;
  uint32_t last_kid_ = 0;
};

}  // namespace

void add_gencfg_services(Kernel& kernel) {
  kernel.serve(KMLIB_TYPE_GENCFG, framed_service(std::make_shared<Blobs>(), &Blobs::serve));
}

}  // namespace kmstandin
