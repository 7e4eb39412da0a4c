// The files that the compiler writes, and the spellings that they share.
#pragma once

#include <sstream>

#include "model.h"

namespace idlc {

/// <kmchan/idl/NAME.h>: constants, records, masks and the declarations of the exported codecs.
std::string public_header(const Schema& schema);

/// <kmchan/records.h>: includes every public header.
std::string umbrella_header(const Schemas& schemas);

/// "codecs/NAME.h": what the library's own code knows about each type.
std::string codec_header(const Schema& schema);

/// "codecs/NAME.cc": the codecs and size constants.
std::string codec_source(const Schema& schema);

/// "catalog.cc": a description of every type, for tests and fuzzers.
std::string catalog_source(const Schemas& schemas);

/// Text that grows line by line.
class Text {
 public:
  template <class... Pieces>
  void line(const Pieces&... pieces) {
    (stream_ << ... << pieces) << '\n';
  }
  std::string str() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

inline std::string banner(const Schema& schema) { return "// Generated from " + schema.name + ".idl. Do not edit."; }

inline std::string record_type(const Type& type) { return "struct " + type.c_tag; }

inline std::string mask_type(const Type& type) { return "struct " + type.name + "_mask"; }

inline std::string mask_word(const Field& field) { return "idl_bits" + std::to_string(field.mask_word); }

enum class Function { kTlvEncode, kTlvDecode, kTlvRelease, kIdrEncode, kIdrDecode, kIdrRelease };

/// The codec functions that `type` has.
std::vector<Function> functions_of(const Type& type);

/// For example "tlv_encode".
std::string function_stem(Function function);

/// For example "tlv_encode_prefix_0".
std::string function_name(const Type& type, Function function);

/// The function's result, name and parameters.
std::string signature(const Type& type, Function function, const std::string& record_qualifier = "");

struct SizeConstant {
  std::string name;
  std::string of;  ///< the C type whose size it holds
};

std::vector<SizeConstant> size_constants_of(const Type& type);

/// The bodies of the fixed-layout codecs of a record.
void write_fixed_encoder(Text& out, const Type& type);
void write_fixed_decoder(Text& out, const Type& type);

/// The name of the dialect's class in the codec engine.
std::string dialect_class(const Type& type);

}  // namespace idlc
