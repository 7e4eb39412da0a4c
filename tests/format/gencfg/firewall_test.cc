/*
 * Checks the text that traces show for firewall blobs, which come in two forms: a plain legacy
 * layout, and an encoding behind a four-byte header. The fixture's helper takes one record in both
 * forms and expects the same text from either, passing the rows to `expect_traces`. Rows made with
 * `row` expect the minor type heading, while rows made straight from `kFirewall` state the whole
 * text and so can demand none. The last test covers short, undecodable and textless blobs.
 */
#include <kmchan/records.h>

#include "format/gencfg/blob_test.h"

namespace test {
namespace {

const Blobs kFirewall{15, "Firewall"};

// The four bytes mark what follows as an encoding; the legacy blobs below start with other values.
Bytes tagged(const Bytes& encoding) { return hex("00 00 00 02") + encoding; }

TraceRow row(const char* what, uint16_t minor_type, const Bytes& blob, const std::string& text) {
  return kFirewall(what, minor_type, blob, "\nDFW minor type " + std::to_string(minor_type) + text);
}

class FirewallBlobTraces : public TraceTest {
 protected:
  struct BothForms {
    uint16_t minor_type;
    Bytes encoding;
    Bytes legacy;
    std::string text;
  };

  void expect_both_forms(const std::vector<BothForms>& kinds) {
    for (const BothForms& kind : kinds) {
      // The labels "tagged" and "legacy" repeat for every kind, so a failure needs the minor type
      // to point to its record.
      SCOPED_TRACE(kind.minor_type);
      expect_traces({row("tagged", kind.minor_type, tagged(kind.encoding), kind.text),
                     row("legacy", kind.minor_type, kind.legacy, kind.text)});
    }
  }
};

// In the legacy timer the name fills the last 128 bytes: 21 + 128 = 149. The second PSA record
// still holds policer "p" in both forms, but with app and flags 0 it prints NULL, destination and
// no count. A CIR of 1ULL << 32 would print as 0 if cut to 32 bits.
TEST_F(FirewallBlobTraces, PolicersAndActions) {
  expect_both_forms({
      {10, encoded(tlv_encode__dfw_policer_0, {.key = {1, chars("p"), 2}}), zeros(162).put_text(31, "p"),
       " [POLICER] name p"},
      {11, encoded(tlv_encode__dfw_tricolor_0, {1ULL << 32, 2, 3, 4, 5, 16, {7, chars("t"), 2}, 8, 9}),
       zeros(8) +
           hex("[0000000100000000] [0000000000000002] [0000000000000003] [0000000000000004] [0000000000000005]"
               "[00000010] 07") +
           zeros(128).put_text(0, "t") + hex("08 09 0a"),
       " [TRICOLOR] name t(7) mode 8 color 9 CIR 4294967296 CBS 2 EBS 3 PIR 4 PBS 5 flags 16"},
      {13, encoded(tlv_encode__dfw_hierpolicer_0, {1, 2, 3, 4, 5, 6, 7, {8, chars("h"), 2}, 9, 10, 11, 12, 13, 14}),
       zeros(8) +
           hex("[0000000000000001] [0000000000000002] [0000000000000003] [0000000000000004] [00000005] [0006] [0007]"
               "08") +
           zeros(128).put_text(0, "h") + hex("09 0a 0b 0c 0d 0e"),
       " [HIER POLICER]name h NON_EF (BW 1 BURST 2 PLP 10 QUEUE 11 ACTION 9 OPTIONS 6) EF (BW 3 BURST 4 PLP 13 "
       "QUEUE 14) ACTION 12 OPTIONS 7)"},
      {15, encoded(tlv_encode__dfw_psa_0, {{1, chars("psa"), 4}, chars("p"), 2, 0x38, 24, 16}),
       zeros(258).put<uint8_t>(1, 1).put_text(2, "psa").put_text(130, "p") + hex("38 18 10"),
       " [PSA] name psa (app 1) policer p count source prefix_len 24 subnet_len 16 flags 0x38"},
      {15, encoded(tlv_encode__dfw_psa_0, {{0, chars("psa"), 4}, chars("p"), 2}),
       zeros(261).put_text(2, "psa").put_text(130, "p"),
       " [PSA] name psa (app 0) policer NULL destination prefix_len 0 subnet_len 0 flags 0x0"},
      {16, encoded(tlv_encode__dfw_timer_0, {.key = {1, chars("t"), 2}}), zeros(149).put_text(21, "t"),
       " [TIMER] name t"},
  });
}

// After the index, the legacy filter head's bytes run from 1 to 8, so a wrong offset shows up in
// the text. The host notification starts with the tag's value in the other byte order and must
// still be read as legacy.
TEST_F(FirewallBlobTraces, FiltersAndSessions) {
  // Four bytes hold two ids, so a count of 3 lists 7 and 65535 and stops where the data ends; a
  // count of 0 lists neither.
  Bytes clients = hex("[0007] [ffff]");
  expect_both_forms({
      {21,
       encoded(tlv_encode__dfw_filter_head_0, {.dfh_key = {9},
                                               .dfh_type = 1,
                                               .dfh_semantic = 2,
                                               .dfh_optimization = 6,
                                               .dfh_app_type = 7,
                                               .dfh_af = 8,
                                               .dfh_name = chars("f"),
                                               .dfh_name_len = 2}),
       hex("00 00 00 01 [00000009] 01 02 03 04 05 06 07 08 0a 02") + zeros(278).put_text(0, "f"),
       " [FILTER HEAD] filter index 9 NAME: f optimization 6 type 1 semantic 2 app-type 7 af 8"},
      {22, encoded(tlv_encode__dfw_filter_term_0, {{9, chars("t"), 2}}), zeros(289).put(4, 9U).put_text(8, "t"),
       " [FILTER TERM] filter index 9 term t"},
      {23, encoded(tlv_encode__dfw_filter_state_0, {{9}, 0x1c}), hex("00 00 00 03 [00000009] 1c"),
       " [FILTER STATE] filter index 9 flags 0x1c"},
      {17, encoded(tlv_encode__dfw_filter_notify_host_0, {{9}, 300}), hex("02 00 00 00 [00000009] [012c]"),
       " [NOTIFY HOST] filter index 9 host id 300"},
      {12, encoded(tlv_encode__dfw_client_session_info_0, {0, 0, 3, clients.data(), 4}),
       zeros(8) + hex("[0003]") + clients, " [SESSION INFO] num-client-ids 3 [ 7 65535 ]"},
      {12, encoded(tlv_encode__dfw_client_session_info_0, {0, 0, 0, clients.data(), 4}), zeros(10) + clients,
       " [SESSION INFO] num-client-ids 0 [ ]"},
  });
  // These types are tested in tagged form alone: as legacy blobs, 24 yields nulls and zeros and 25
  // no text.
  expect_traces({
      row("a filter in use", 24, tagged(encoded(tlv_encode__dfw_fiu_0, {1, {9}, 2, chars("f"), 2, 3})),
          " [FIU] filter index 9 name f (af 2, style 3)"),
      row("an object in use", 25, tagged(encoded(tlv_encode__dfw_oiu_0, {1, 9, chars("o"), 2})),
          " [OIU] type 9 name o"),
  });
}

TEST_F(FirewallBlobTraces, BlobsThatSayLittle) {
  // The unterminated name shows 128 of its 140 characters, the width of the field.
  expect_traces({
      row("an undecodable policer", 10, tagged(undecodable()), " [POLICER] name (null)"),
      row("an unterminated legacy name", 16, zeros(21) + Bytes(140, 'n'), " [TIMER] name " + std::string(128, 'n')),
      row("a legacy filter in use", 24, Bytes(40, 1), " [FIU] filter index 0 name (null) (af 0, style 0)"),
      kFirewall("a legacy object in use", 25, Bytes(40, 1), ""),
  });
  // Three bytes cannot hold the four-byte header, and then even the minor type heading is left
  // out.
  for (const uint16_t minor_type : {10, 11, 12, 13, 15, 16, 17, 21, 22, 23, 24, 25})
    expect_traces({kFirewall("less than a header", minor_type, zeros(3), "")});
  // Unlike the policer above, these types drop the heading too when decoding fails.
  for (const uint16_t minor_type : {17, 23, 24, 25})
    expect_traces({kFirewall("shown only if it decodes", minor_type, tagged(undecodable()), "")});
  // Here the heading appears in spite of the three bytes.
  for (const uint16_t minor_type : {14, 26, 27, 30}) expect_traces({row("no text", minor_type, zeros(3), "")});
}

}  // namespace
}  // namespace test
