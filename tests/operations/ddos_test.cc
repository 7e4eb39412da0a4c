/*
 * Checks the one request call for DDoS protection and its registration. `request` sends a payload
 * with fixed arguments and `expected` builds the message that should result, so a table row shows
 * just the operation, the two types and the payload. The operation and the types together decide
 * how the untyped `data` pointer is read, and whether it is used at all. The arrays in the fixture
 * are shared by both sides of the comparison.
 */
#include <kmchan/ddos.h>

#include "support/call_table.h"

namespace test {
namespace {

class Ddos : public OperationsTest {
 protected:
  // The arguments 11 and 12 are fixed and different, so that `expected` would show them if they
  // were swapped.
  int request(const void* data, uint32_t count, uint8_t op, uint8_t config_type, uint8_t request_type) {
    return kmlib_ddos_request(handle, data, count, op, config_type, 11, request_type, 12, kept<ddos_msg>(), nullptr);
  }

  // `payload` runs after the common fields are set; left out, it stands for a request whose data
  // were not sent.
  static Bytes expected(
      uint8_t op, uint8_t config_type, uint8_t request_type,
      const std::function<void(ddos_msg&)>& payload = [](ddos_msg&) {}) {
    const Header header{.version = 'c', .type = 97, .op = op, .length = 168, .seq = 2, .fixed_length = 168};
    return frame<ddos_msg>(header, [&](ddos_msg& m) {
      m.config_type = config_type, m.config_arg = 11, m.request_type = request_type, m.request_arg = 12;
      payload(m);
    });
  }

  ddos_item_ids ids[2] = {{1, 2}, {3, 4}};
  ddos_protocol_fpc_params fpcs[2] = {{.field_1 = 5}, {.field_1 = 6}};
};

TEST_F(Ddos, Requests) {
  echo(KMLIB_TYPE_DDOS);
  uint32_t values[] = {7, 8};
  const ddos_global_ctrl control{.field_1 = 1, .field_7 = 7};
  const ddos_global_states states{.field_4 = 4, .value_list = values, .gstate_list_count = 2};
  // The middle entry claims three elements but has no list. The third points at the second element
  // of `fpcs`, so its list does not begin where the array does.
  const ddos_protocol_params given[] = {{.fpc_params = fpcs, .fpc_params_count = 2},
                                        {.field_4 = 9, .fpc_params_count = 3},
                                        {.fpc_params = &fpcs[1], .fpc_params_count = 1}};
  // What should arrive: a count without a list is sent as zero, so {9, no list, 3} becomes {9, no
  // list, 0}. The other two entries go unchanged.
  ddos_protocol_params params[] = {given[0], {.field_4 = 9}, given[2]};
  // The count is captured by value, since the inner function runs after this one has returned.
  const auto items = [&](uint32_t count) {
    return [this, count](ddos_msg& m) { m.item_ids = ids, m.item_id_count = count; };
  };

  // A count does not promise that items are sent. A clear given two items sends one, a get of
  // request type 1 drops both, and a null pointer gives an empty payload whatever the count says.
  // The global structures are passed with a count of 0, because they are not lists.
  expect_sent({
      {"a change without a payload", [&] { return request(ids, 2, 2, 1, 2); }, expected(2, 1, 2)},
      {"global control", [&] { return request(&control, 0, 2, 2, 0); },
       expected(2, 2, 0, [&](auto& m) { m.global_ctrl = control; })},
      {"global states", [&] { return request(&states, 0, 3, 3, 0); },
       expected(3, 3, 0, [&](auto& m) { m.global_states = states; })},
      {"protocol parameters", [&] { return request(given, 3, 2, 8, 0); },
       expected(2, 8, 0, [&](auto& m) { m.protocol_params = params, m.proto_params_count = 3; })},
      {"no protocol parameters", [&] { return request(nullptr, 3, 2, 8, 0); }, expected(2, 8, 0)},
      {"a clear takes one item", [&] { return request(ids, 2, 6, 6, 0); }, expected(6, 6, 0, items(1))},
      {"a get that takes no items", [&] { return request(ids, 2, 4, 0, 1); }, expected(4, 0, 1)},
      {"a get that is given none", [&] { return request(nullptr, 2, 4, 0, 2); }, expected(4, 0, 2)},
      {"a get", [&] { return request(ids, 2, 4, 0, 3); }, expected(4, 0, 3, items(2))},
      {"a get-next", [&] { return request(ids, 1, 5, 0, 4); }, expected(5, 0, 4, items(1))},
      {"an add, which is not answered", [&] { return request(ids, 2, 1, 0, 8); }, expected(1, 0, 8, items(2))},
  });
}

TEST_F(Ddos, Refusals) {
  // The array has two elements but 600 are claimed, so the count has to be refused before the list
  // is read.
  const ddos_protocol_params too_many_fpcs{.fpc_params = fpcs, .fpc_params_count = 600};
  // For an item size that is a multiple of 4, 0x40000001 items come to the size of a single item
  // in 32 bits: with 8 bytes each, 0x200000008 is cut to 8. A check made after such a
  // multiplication would let the request pass.
  expect_refused({
      {"no handle", [&] { return kmlib_ddos_request(nullptr, ids, 1, 4, 0, 0, 1, 0, kept<ddos_msg>(), nullptr); }, 22},
      {"no reply pointer", [&] { return kmlib_ddos_request(handle, ids, 1, 2, 1, 0, 0, 0, nullptr, nullptr); }, 22},
      {"a delete of a clear's type", [&] { return request(ids, 1, 3, 6, 1); }, 22},
      {"a clear of another type", [&] { return request(ids, 1, 6, 1, 1); }, 22},
      {"a get of an unknown type", [&] { return request(ids, 1, 4, 1, 5); }, 22},
      {"no global control", [&] { return request(nullptr, 1, 2, 2, 0); }, 22},
      {"nothing to clear", [&] { return request(nullptr, 1, 6, 6, 0); }, 22},
      {"items whose size wraps", [&] { return request(ids, 0x40000001, 4, 0, 2); }, 22},
      {"an inner list that does not fit", [&] { return request(&too_many_fpcs, 1, 2, 8, 0); }, 22},
      {"no memory", [&] { return heap.fail_allocation(), request(ids, 1, 4, 0, 2); }, 12},
  });
}

TEST_F(Ddos, AnUnansweredRequestTouchesTheReplyOnlyIfItFails) {
  auto* reply = untouched<ddos_msg>();
  // A change gets no answer, so success leaves the marker in place. The pointer is still required,
  // as the refusals above show.
  EXPECT_EQ(kmlib_ddos_request(handle, nullptr, 0, 2, 1, 0, 0, 0, &reply, nullptr), 0);
  EXPECT_EQ(reply, untouched<ddos_msg>());
  // A failure, on the other hand, writes null, even for a request that would not have been
  // answered.
  EXPECT_EQ(kmlib_ddos_request(handle, nullptr, 0, 2, 5, 0, 0, 0, &reply, nullptr), 22);
  EXPECT_EQ(reply, nullptr);
}

TEST_F(Ddos, Registration) { expect_registered({{"all", kmlib_ddos_async_register, {97}, {0x80000, 0}}}); }

}  // namespace
}  // namespace test
