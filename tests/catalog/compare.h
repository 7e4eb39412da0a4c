// Compares two records of any type, field by field.
#pragma once

#include <string>

#include "catalog/catalog.h"

namespace kmchan::catalog {

/// The path of the first member that differs, such as ".rc_members[1].peer_flags"; empty if none does. Presence bits
/// are compared if both instances have a mask.
std::string first_difference(const Type& type, Instance left, Instance right);

}  // namespace kmchan::catalog
