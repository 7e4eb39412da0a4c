// The formatter's surroundings, and what it promises about any message.
#pragma once

#include <kmstandin/kernel.h>

#include "channel/private_handle.h"
#include "fuzz/fuzzer.h"

namespace kmchan::fuzz {

/// The process's kernel. With it comes a resolver, so that no lookup leaves the process.
kmstandin::Kernel& kernel();

/// A handle on that kernel whose reports go nowhere.
PrivateHandle open_quiet_handle();

/// Formats `message` with the head's flags, into ample room and into the head's. The second text must be the start of
/// the first.
void trace(kmlib_cookie* handle, const Head& head, const void* message);

}  // namespace kmchan::fuzz
