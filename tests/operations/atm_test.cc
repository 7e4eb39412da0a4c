/*
 * Pins what the calls for ATM circuits and paths send, refuse and register. Each test gives the
 * shared fixture a table of named calls with the frame, error or registration expected from each.
 * `circuit` and `path` build the expected frames from the same numbers that the request table
 * passes in.
 */
#include <kmchan/atm.h>

#include "support/call_table.h"

namespace test {
namespace {

// The circuit is the same for the get and the clear, so the two expected frames differ only in
// their operation.
Bytes circuit(uint8_t op) {
  return frame<ifvc_msg>({'q', 27, op, 0, 264, 2, 0, 264}, [](auto& m) {
    m.ifvc_ifl_index = {7}, m.ifvc_attr4 = 2, m.ifvc_vpci = 32, m.ifvc_attr3 = 1, m.ifvc_attr6 = 9;
  });
}

// The path number is a parameter because the table uses 4000, which does not fit in a byte, as
// well as 255.
Bytes path(uint8_t op, uint16_t vpi) {
  return frame<ifvp_msg>({'d', 46, op, 0, 264, 2, 0, 264},
                         [&](auto& m) { m.ifvp_ifdev_index = 7, m.ifvp_vpi = vpi, m.ifvp_attr4 = 9; });
}

using Atm = OperationsTest;

TEST_F(Atm, Requests) {
  echo(KMLIB_TYPE_IFVC);
  echo(KMLIB_TYPE_IFVP);
  // A get sends the operation its caller passes, 5 or 4 here, whereas a clear takes none and sends
  // 6 by itself.
  expect_sent({
      {"get a circuit", [&] { return kmlib_ifvcm_get_by_index(handle, 7, 2, 32, 1, 5, 9, kept<ifvc_msg>(), nullptr); },
       circuit(5)},
      {"clear a circuit", [&] { return kmlib_ifvcm_clear_by_index(handle, 7, 2, 32, 1, 9); }, circuit(6)},
      {"get a path", [&] { return kmlib_ifvpm_get_by_index(handle, 7, 4000, 4, 9, kept<ifvp_msg>(), nullptr); },
       path(4, 4000)},
      {"clear a path", [&] { return kmlib_ifvpm_clear_by_index(handle, 7, 255, 9); }, path(6, 255)},
  });
}

TEST_F(Atm, Refusals) {
  expect_refused({
      {"circuit: no handle", [&] { return kmlib_ifvcm_clear_by_index(nullptr, 1, 0, 0, 0, 0); }, 22},
      {"circuit: no reply pointer",
       [&] { return kmlib_ifvcm_get_by_index(handle, 1, 0, 0, 0, 4, 0, nullptr, nullptr); }, 22},
      {"path: no handle", [&] { return kmlib_ifvpm_clear_by_index(nullptr, 1, 0, 0); }, 22},
      {"path: no reply pointer", [&] { return kmlib_ifvpm_get_by_index(handle, 1, 0, 4, 0, nullptr, nullptr); }, 22},
  });
  // A refused call must not use up a sequence number, so the counter still has its first value.
  EXPECT_EQ(handle->seq, 1U);
}

TEST_F(Atm, OnlyAFailedCircuitGetClearsTheReply) {
  // `untouched` supplies a marker pointer, which tells a reply that was left alone from one that
  // was set to null.
  ifvc_msg* no_circuit = untouched<ifvc_msg>();
  ifvp_msg* no_path = untouched<ifvp_msg>();
  // Nothing has been set up to answer, so both gets fail with the same error. The circuit call
  // nulls its reply and the path call does not, so after a failure a caller must go by the result.
  EXPECT_EQ(kmlib_ifvcm_get_by_index(handle, 1, 0, 0, 0, 4, 0, &no_circuit, nullptr), KMLIB_EAGAIN);
  EXPECT_EQ(kmlib_ifvpm_get_by_index(handle, 1, 0, 4, 0, &no_path, nullptr), KMLIB_EAGAIN);
  EXPECT_EQ(no_circuit, nullptr);
  EXPECT_EQ(no_path, untouched<ifvp_msg>());
}

TEST_F(Atm, Registrations) {
  // Both kinds leave the first word of the pair at zero and set a single bit in the second.
  expect_registered({
      {"circuits", kmlib_ifvcm_async_register, {27}, {0, 0x40000}},
      {"paths", kmlib_ifvpm_async_register, {46}, {0, 0x400000}},
  });
}

}  // namespace
}  // namespace test
