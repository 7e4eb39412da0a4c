// wire_digests: prints this host's lines of the record of every type's wire bytes.
// wire_digests --update: puts them into the committed record in place of those of this host's byte order, and keeps
//   the other order's. Run it on both orders, `cmake --build --preset host --target update_wire_digests` and then the
//   same with `--preset mips`, which runs it under QEMU.
// wire_digests --bytes NAME: prints the encodings behind the lines of a type, or of its arms, for review.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string_view>

#include "catalog/wire_digests.h"

namespace {

using kmchan::catalog::DigestRecord;
using kmchan::catalog::kRecordedDigests;
using kmchan::catalog::WireBytes;

/// Words of four bytes, eight to a line, after the offset of the first.
void print_bytes(const char* what, const std::vector<uint8_t>& bytes) {
  constexpr size_t kPerLine = 32;
  constexpr size_t kPerWord = 4;
  std::printf("  %s, %zu bytes:\n", what, bytes.size());
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (at % kPerLine == 0) std::printf("%s    %5zu ", at != 0 ? "\n" : "", at);
    std::printf("%s%02x", at % kPerWord == 0 ? " " : "", bytes[at]);
  }
  std::printf("\n");
}

int print_type(std::string_view name) {
  bool found = false;
  kmchan::catalog::for_each_wire_bytes([&](const WireBytes& bytes) {
    const std::string_view type = std::string_view(bytes.name).substr(0, bytes.name.find('.'));
    if (type != name && bytes.name != name) return;
    found = true;
    std::printf("%s\n", bytes.name.c_str());
    if (bytes.fixed) print_bytes("fixed", *bytes.fixed);
    print_bytes("tagged", bytes.tagged);
    print_bytes("masked", bytes.masked);
  });
  if (!found) std::cerr << "no type " << name << "\n";
  return found ? 0 : 1;
}

int update() {
  std::ifstream in(kRecordedDigests);
  DigestRecord record = DigestRecord::read(in);
  record.update(kmchan::catalog::wire_digests());
  std::ofstream out(kRecordedDigests);
  record.write(out);
  if (!out.flush()) {
    std::cerr << "cannot write " << kRecordedDigests << "\n";
    return 1;
  }
  std::cout << "wrote " << kRecordedDigests << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc > 1 ? argv[1] : "";
  if (argc == 1) {
    DigestRecord record;
    record.update(kmchan::catalog::wire_digests());
    record.write(std::cout);
    return 0;
  }
  if (argc == 2 && option == "--update") return update();
  if (argc == 3 && option == "--bytes") return print_type(argv[2]);
  std::cerr << "usage: " << argv[0] << " [--update | --bytes NAME]\n";
  return 2;
}
