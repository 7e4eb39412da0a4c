// Turning a caller's option list into the options of a device request.
#pragma once

#include "channel/request.h"
#include "codecs/ifd.h"

namespace kmchan {

/// The `ifdm_dinfotype` of a request that may carry options.
constexpr uint8_t kDeviceInfoPresent = 1;

/// For adds and changes: converts each option by its code.
void kmlib_ifdm_build_msg(Request<ifdev_msg>& request, ByteView list);

/// For point changes: a leading RMI_AF_FE alone, or else the whole list as it is.
void add_point_change_options(Request<ifdev_msg>& request, ByteView list);

}  // namespace kmchan
