// Physical interface cards.
#include <kmchan/pic.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/pic.h"

using namespace kmchan;

namespace {

using PicRequest = Request<pic_msg>;

/// The low bits of `pic_idx`, which hold the slot; the FPC lies above them.
constexpr unsigned kSlotBits = 3;

/// The MSP settings end with their last field: a caller need not supply the record's padding.
constexpr size_t kMspValueSize = offsetof(pictlv_msp_options, field_14) + sizeof pictlv_msp_options::field_14;

/// `finish` is given the request for the PIC, and completes and sends it.
template <class Finish>
int kmlib_pic_op(kmlib_cookie* handle, uint16_t fpc, uint16_t pic, uint8_t op, Finish finish) {
  if (handle == nullptr) return KMLIB_EINVAL;
  PicRequest request(handle, KMLIB_TYPE_PIC, op);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request.state_length();
  request->pic_idx = static_cast<uint16_t>(fpc << kSlotBits | pic);
  return finish(request);
}

/// If `list` starts with an element of `kind`, steps over it, and adds its value as the option `code` if the element
/// holds a whole one. A value that runs past its own element would be read from whatever follows it in the list.
void take_option(PicRequest& request, ByteView& list, uint16_t kind, uint32_t code, size_t value_size) {
  const auto head = list.read<kmlib_pic_option_head>();
  if (head.kind != kind) return;
  const ByteView element = list.sub(0, size_t{head.words} * sizeof(uint32_t));
  if (element.has(sizeof head, value_size)) request.add_option(code, element.sub(sizeof head, value_size));
  list = list.sub(element.size());
}

}  // namespace

int kmlib_pic_get(kmlib_cookie* handle, uint16_t fpc, uint16_t pic, uint8_t op, pic_msg** reply, uint32_t** mask) {
  if (!is_get(op) || reply == nullptr) return KMLIB_EINVAL;
  return kmlib_pic_op(handle, fpc, pic, op, [&](PicRequest& request) {
    return get_or_leave(reply, [&](pic_msg** read) { return request.get(Read::kStandard, read, mask); });
  });
}

int kmlib_pic_add_with_tlvs(kmlib_cookie* handle, uint16_t fpc, uint16_t pic, uint16_t pic_id, uint16_t pic_flags,
                            uint16_t field_4, uint8_t field_12, const void* options, uint16_t options_len) {
  return kmlib_pic_op(handle, fpc, pic, KMLIB_OP_ADD, [&](PicRequest& request) {
    request->pic_id = pic_id;
    request->pic_flags = pic_flags;
    request->field_4 = field_4;
    request->field_12 = field_12;
    ByteView list(options, options_len);
    request->options_present = !list.empty();
    take_option(request, list, KMLIB_PIC_OPTION_OTHER, RMI_PICTLV_OTHER_OPTIONS, sizeof(pictlv_other_options));
    take_option(request, list, KMLIB_PIC_OPTION_MSP, RMI_PICTLV_MSP_OPTIONS, kMspValueSize);
    return request.send();
  });
}

int kmlib_pic_change(kmlib_cookie* handle, uint16_t fpc, uint16_t pic, uint8_t kind, uint8_t value) {
  return kmlib_pic_op(handle, fpc, pic, KMLIB_OP_CHANGE, [&](PicRequest& request) {
    request->field_15 = KMLIB_PIC_CHANGED;
    request->options_present = 1;
    switch (kind) {
      case KMLIB_PIC_OPTION_APP_MODE: request.add_option(RMI_PICTLV_APP_MODE, {&value, sizeof value}); break;
      case KMLIB_PIC_OPTION_PRESENCE: request.add_option(RMI_PICTLV_PRESENCE, {&value, sizeof value}); break;
      case KMLIB_PIC_OPTION_BOUNCE: request.add_option(RMI_PICTLV_PIC_BOUNCE); break;
      default: request.refuse();
    }
    return request.send();
  });
}

int kmlib_pic_delete(kmlib_cookie* handle, uint16_t fpc, uint16_t pic) {
  return kmlib_pic_op(handle, fpc, pic, KMLIB_OP_DELETE, [](PicRequest& request) { return request.send(); });
}

int kmlib_picm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_PIC}, arg, handler);
}
