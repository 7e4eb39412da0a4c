// The sending side of blob compression.
#pragma once

#include <kmchan/gencfg.h>

#include "channel/memory.h"

namespace kmchan {

/// Points `req` to a compressed copy of its blob, which `storage` owns. Returns 0 or an error number.
int compress_blob(kmlib_cookie* handle, kmlib_gencfg_req& req, Owned<void>& storage);

}  // namespace kmchan
