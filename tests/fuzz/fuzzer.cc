// The entry points of libFuzzer. With --write-seeds=DIRECTORY a fuzzer first puts its seeds there.
#include "fuzz/fuzzer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace kmchan::fuzz {
namespace {

/// One mutation in this many brings in a new sample: changed bytes alone seldom make a well-formed nested record.
constexpr uint32_t kMutationsPerSample = 8;

/// As many change only this much of a long input: the head, and the headers that decide what becomes of the rest.
constexpr size_t kFront = 64;

Bytes flatten(const Input& input) {
  Bytes flat(sizeof input.head + input.bytes.size());
  std::memcpy(flat.data(), &input.head, sizeof input.head);
  std::copy(input.bytes.begin(), input.bytes.end(), flat.begin() + sizeof input.head);
  return flat;
}

void write_seeds(const std::string& directory) {
  for (uint32_t number = 0; number < seed_count(); ++number) {
    const Bytes seed = flatten(sample(number));
    std::ofstream file(directory + "/seed-" + std::to_string(number), std::ios::binary);
    file.write(reinterpret_cast<const char*>(seed.data()), std::ssize(seed));
    require(file.good(), "seeds can be written");
  }
}

}  // namespace

void require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "ERROR: broken promise: %s\n", promise);
  std::abort();
}

}  // namespace kmchan::fuzz

using namespace kmchan::fuzz;

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  constexpr std::string_view kOption = "--write-seeds=";
  for (const std::string_view argument : std::span(*argv, static_cast<size_t>(*argc))) {
    if (argument.starts_with(kOption)) write_seeds(std::string(argument.substr(kOption.size())));
  }
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  std::minstd_rand random(seed);
  if (size > kFront && random() % kMutationsPerSample == 0) {
    LLVMFuzzerMutate(data, kFront, kFront);
    return size;
  }
  if (random() % kMutationsPerSample != 0) return LLVMFuzzerMutate(data, size, max_size);

  Input input = sample(static_cast<uint32_t>(random()));
  // Keeping a head that has proved itself lets it meet every kind of record.
  if (size >= sizeof(Head) && random() % 4 != 0) std::memcpy(&input.head, data, sizeof(Head));
  const Bytes flat = flatten(input);
  size = std::min(flat.size(), max_size);
  std::copy_n(flat.begin(), size, data);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(Head)) return 0;
  Head head;
  std::memcpy(&head, data, sizeof head);
  run(head, Bytes(data + sizeof head, data + size));
  return 0;
}
