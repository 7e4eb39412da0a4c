// Resolves the names in the parsed schemas, lays every type out, and refuses what cannot be right.
#pragma once

#include "model.h"

namespace idlc {

/// Code may be generated from `schemas` only if this adds nothing to `diagnostics`.
void analyze(Schemas& schemas, Diagnostics& diagnostics);

}  // namespace idlc
