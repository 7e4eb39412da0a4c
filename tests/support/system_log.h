// The lines that the library writes to the system log, caught on their way there.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test {

/// The lines written to the system log since the last call, each with its priority. A test program that calls this
/// writes nothing to the real log.
std::vector<std::pair<int, std::string>> take_system_log();

}  // namespace test
