// soak_test [--steps N] [--seed S] [--keep-going] [--skip TEXT]... [GoogleTest's options]
//
// KMCHAN_SOAK_STEPS and KMCHAN_SOAK_SEED stand for the first two. The same seed and number of steps repeat a run
// exactly, on any host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "soak/options.h"

namespace test::soak {

Options& options() {
  static Options given;
  return given;
}

namespace {

bool read_number(const char* text, uint64_t& number) {
  char* end = nullptr;
  errno = 0;
  number = std::strtoull(text, &end, 0);
  return text[0] != '\0' && *end == '\0' && errno == 0;
}

bool read_options(int argc, char** argv) {
  Options& chosen = options();
  const auto from_environment = [](const char* name, uint64_t& number) {
    const char* text = std::getenv(name);
    return text == nullptr || read_number(text, number);
  };
  if (!from_environment("KMCHAN_SOAK_STEPS", chosen.steps) || !from_environment("KMCHAN_SOAK_SEED", chosen.seed)) {
    return false;
  }
  for (int at = 1; at < argc; ++at) {
    const std::string_view option = argv[at];
    if (option == "--keep-going") {
      chosen.keep_going = true;
    } else if (option == "--skip" && at + 1 < argc) {
      chosen.skipped.emplace_back(argv[++at]);
    } else if ((option == "--steps" || option == "--seed") && at + 1 < argc) {
      if (!read_number(argv[++at], option == "--steps" ? chosen.steps : chosen.seed)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace test::soak

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!test::soak::read_options(argc, argv)) {
    std::cerr << "usage: " << argv[0] << " [--steps N] [--seed S] [--keep-going] [--skip TEXT]...\n";
    return EXIT_FAILURE;
  }
  return RUN_ALL_TESTS();
}
