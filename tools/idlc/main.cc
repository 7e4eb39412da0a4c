// idlc: compiles the record schemas into C declarations and C++ codecs.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>

#include "analysis.h"
#include "emit.h"
#include "parser.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: idlc --out DIRECTORY SCHEMA...   generate code\n"
    "       idlc --catalog FILE SCHEMA...    generate the description of all types that tests use\n"
    "       idlc --check SCHEMA...           only report errors\n";

std::optional<std::string> read_file(const fs::path& path) {
  const std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Leaves an unchanged file alone, so that editing one schema rebuilds only what depends on it.
void write_file(const fs::path& path, const std::string& text) {
  if (read_file(path) == text) return;
  fs::create_directories(fs::absolute(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  if (!(out << text).flush()) throw std::runtime_error("cannot write " + path.string());
}

void generate(const idlc::Schemas& schemas, const fs::path& directory) {
  for (const idlc::Schema& schema : schemas) {
    write_file(directory / "include/kmchan/idl" / (schema.name + ".h"), idlc::public_header(schema));
    write_file(directory / "codecs" / (schema.name + ".h"), idlc::codec_header(schema));
    write_file(directory / "codecs" / (schema.name + ".cc"), idlc::codec_source(schema));
  }
  write_file(directory / "include/kmchan/records.h", idlc::umbrella_header(schemas));
}

void generate_catalog(const idlc::Schemas& schemas, const fs::path& file) {
  write_file(file, idlc::catalog_source(schemas));
}

using Generator = void (*)(const idlc::Schemas& schemas, const fs::path& destination);

int compile(std::span<const std::string> paths, Generator generator = nullptr, const fs::path& destination = {}) {
  idlc::Schemas schemas;
  idlc::Diagnostics diagnostics;
  for (const std::string& path : paths) {
    const std::optional<std::string> source = read_file(path);
    if (!source) throw std::runtime_error("cannot read " + path);
    idlc::parse(path, *source, schemas, diagnostics);
  }
  idlc::analyze(schemas, diagnostics);
  for (const std::string& message : diagnostics.messages()) std::cerr << message << '\n';
  if (!diagnostics.messages().empty()) return 1;
  if (generator != nullptr) generator(schemas, destination);
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() >= 2 && arguments[0] == "--check") return compile(std::span(arguments).subspan(1));
  if (arguments.size() >= 3 && (arguments[0] == "--out" || arguments[0] == "--catalog")) {
    return compile(std::span(arguments).subspan(2), arguments[0] == "--out" ? generate : generate_catalog,
                   arguments[1]);
  }
  std::cerr << kUsage;
  return 2;
} catch (const std::exception& error) {
  std::cerr << "idlc: " << error.what() << '\n';
  return 1;
}
