#include "emit.h"

#include <array>

namespace idlc {

std::vector<Function> functions_of(const Type& type) {
  using enum Function;
  if (type.tagged_only) return {kTlvEncode, kTlvDecode, kTlvRelease};
  return {kTlvEncode, kTlvDecode, kTlvRelease, kIdrEncode, kIdrDecode, kIdrRelease};
}

std::string function_stem(Function function) {
  constexpr std::array kStems = {"tlv_encode", "tlv_decode", "tlv_release", "idr_encode", "idr_decode", "idr_release"};
  return kStems.at(static_cast<size_t>(function));
}

std::string function_name(const Type& type, Function function) {
  return function_stem(function) + "_" + type.name + "_0";
}

std::string signature(const Type& type, Function function, const std::string& record_qualifier) {
  using enum Function;
  const bool encodes = function == kTlvEncode || function == kIdrEncode;
  const std::string qualifier = encodes ? "const " : "";
  std::string head =
      function_name(type, function) + "(" + qualifier + record_type(type) + "* " + record_qualifier + "record, ";
  if (function <= kTlvRelease) head += qualifier + mask_type(type) + "* mask, ";

  if (encodes) return "uint32_t " + head + "void* out, uint32_t out_len)";
  if (function == kTlvRelease || function == kIdrRelease) return "void " + head + "idl_free_fn free_fn, void* ctx)";
  return "int32_t " + head + "const void* in, uint32_t in_len, idl_alloc_fn alloc_fn, void* ctx)";
}

std::vector<SizeConstant> size_constants_of(const Type& type) {
  if (type.internal || type.custom) return {};
  const std::string suffix = type.name + "_0";
  std::vector<SizeConstant> constants = {{"tlv_rtti_sizeof_" + suffix, record_type(type)},
                                         {"tlv_rtti_sizeof_map_" + suffix, mask_type(type)}};
  if (!type.tagged_only) constants.push_back({"idr_rtti_sizeof_" + suffix, record_type(type)});
  return constants;
}

std::string dialect_class(const Type& type) {
  constexpr std::array kClasses = {"Wide", "Compact", "Native"};
  return kClasses.at(static_cast<size_t>(type.dialect));
}

}  // namespace idlc
