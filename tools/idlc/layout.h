// Works out a type's sizes: in the memory of the 32-bit target, and on the wire.
#pragma once

#include "model.h"

namespace idlc {

/// Completes `type` and its fields. The types that it refers to must have been laid out before.
void lay_out(Type& type);

}  // namespace idlc
