// What a run of the soak is told from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test::soak {

struct Options {
  uint64_t seed = 1;
  uint64_t steps = 1000;
  bool keep_going = false;  ///< reports every failing step, and goes on after it
  /// Calls and faults whose names hold one of these are never chosen: to look past a failure that ends the process.
  std::vector<std::string> skipped;
};

Options& options();

}  // namespace test::soak
