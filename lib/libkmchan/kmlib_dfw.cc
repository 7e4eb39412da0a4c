// Compiled filters: the kernel's side of the firewall.
#include <kmchan/firewall.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/firewall.h"

using namespace kmchan;

namespace {

/// The most bytes of an image that the kernel takes in one message.
constexpr size_t kLongestPart = 16300;

/// An image starts with its compiled header and a row of words, some of which are the lengths of the sections that
/// follow. One bit of the header says that all but two of the sections are absent, whatever their words hold.
constexpr size_t kImageHeadSize = 344;
constexpr size_t kAllSectionLengthsAt[] = {284, 288, 300, 304, 308, 312, 316, 320, 328, 332};
constexpr size_t kTwoSectionLengthsAt[] = {288, 328};
constexpr uint8_t kTwoSectionsOnly = 0x10;

uint64_t image_length(const void* image) {
  if (image == nullptr) return 0;
  const ByteView head(image, kImageHeadSize);
  std::span<const size_t> offsets = kAllSectionLengthsAt;
  if ((head.read<kmlib_dfw_compiled_head>().field_6 & kTwoSectionsOnly) != 0) offsets = kTwoSectionLengthsAt;
  uint64_t length = kImageHeadSize;
  for (const size_t offset : offsets) length += head.read<uint32_t>(offset);
  return length;
}

/// The parts are numbered from 1, apart from the handle's sequence. Each is encoded straight from the image.
int send_image(kmlib_cookie* handle, dfw_msg request, ByteView image) {
  for (; request.offset < image.size(); request.offset += request.data_len) {
    const ByteView part = image.sub(request.offset, kLongestPart);
    ++request.hdr.rtsh_seq;
    request.data = const_cast<uint8_t*>(part.data());
    request.data_len = static_cast<uint32_t>(part.size());
    if (const int error = write_framed(handle, &request)) return error;
  }
  return 0;
}

}  // namespace

int kmlib_dfwm_update(kmlib_cookie* handle, uint32_t filter_index, uint8_t af, uint8_t op, const void* image) {
  if (handle == nullptr) return KMLIB_EINVAL;
  if (op != KMLIB_OP_ADD && op != KMLIB_OP_CHANGE && op != KMLIB_OP_DELETE) return KMLIB_EOPNOTSUPP;
  const uint64_t length = image_length(image);
  if ((image == nullptr && op != KMLIB_OP_DELETE) || length > UINT32_MAX) return KMLIB_EINVAL;

  dfw_msg request{.af = af, .fulllen = static_cast<uint32_t>(length), .idx = filter_index};
  init_header(request.hdr, KMLIB_TYPE_FIREWALL, op, Request<dfw_msg>::kFixedLength);
  if (op == KMLIB_OP_DELETE) return write_framed(handle, &request);
  return send_image(handle, request, {image, request.fulllen});
}

int kmlib_dfwm_get_by_index(kmlib_cookie* handle, uint32_t filter_index, uint8_t af, uint8_t op, dfw_msg** reply,
                            uint32_t** mask) {
  // A refused call writes nothing; only a failed exchange clears the reply.
  if (handle == nullptr || reply == nullptr || !is_get(op)) return KMLIB_EINVAL;
  auto request = numbered_record<dfw_msg>(handle, KMLIB_TYPE_FIREWALL, op);
  request.af = af;
  request.idx = filter_index;
  return exchange(handle, &request, Read::kLong, reply, mask);
}

int kmlib_dfwm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_FIREWALL}, arg, handler);
}
