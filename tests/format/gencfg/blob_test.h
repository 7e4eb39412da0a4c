// Building the generic-configuration messages of the formatter's tests.
#pragma once

#include <kmchan/format_gencfg.h>

#include "format/trace_test.h"

namespace test {

/// The tagged encoding of a record, by its `tlv_encode_*` function.
template <class Record, class Mask>
Bytes encoded(uint32_t (*encode)(const Record*, const Mask*, void*, uint32_t),
              const std::type_identity_t<Record>& record) {
  Bytes bytes = zeros(encode(&record, nullptr, nullptr, 0));
  encode(&record, nullptr, bytes.data(), bytes.length());
  return bytes;
}

/// For the `text` members of records, which the encoders only read.
inline char* chars(const char* text) { return const_cast<char*>(text); }

/// Too short for any record: its decoder returns 0.
inline Bytes undecodable() { return hex("01 02 03"); }

/// Makes the rows of one major type.
struct Blobs {
  uint16_t major_type;
  std::string label;

  /// `text` is what follows the types and numbers that every such message has.
  TraceRow operator()(const char* what, uint16_t minor_type, Bytes blob, const std::string& text, Bytes key = {},
                      uint8_t op = KMLIB_OP_ADD) const {
    const auto fill = [&](gencfg_msg& m) {
      m.hdr.rtsh_op = op, m.hdr.rtsh_seq = 901, m.kid = 902, m.lrid = 93, m.seq_num = 904, m.flags = 0x905;
      m.major_type = major_type, m.minor_type = minor_type;
      m.blob = blob.data(), m.blob_len = blob.length(), m.key = key.data(), m.key_len = key.length();
    };
    return {
        what, traced<gencfg_msg>(KMLIB_TYPE_GENCFG, fill),
        "major type=\"" + label + "\" minor type=" + std::to_string(minor_type) + " seq 901 kid=902 lrid=93" + text};
  }
};

}  // namespace test
