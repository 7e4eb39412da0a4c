// Reads one schema. docs/schema.md describes the language.
#pragma once

#include <string_view>

#include "model.h"

namespace idlc {

/// Appends the schema in `source` to `schemas`. After a syntax error it holds the entries before the faulty one.
void parse(const std::string& path, std::string_view source, Schemas& schemas, Diagnostics& diagnostics);

}  // namespace idlc
