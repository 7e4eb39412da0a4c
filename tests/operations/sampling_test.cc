// Sampling, monitoring and analyzers.
#include <kmchan/analyzer.h>
#include <kmchan/sampling.h>

#include "support/call_table.h"

namespace test {
namespace {

Bytes sample_frame(uint8_t op, uint32_t sender, const std::function<void(sample_msg&)>& fill) {
  return frame<sample_msg>({'c', 40, op, 0, 272, 2, sender, 272}, fill);
}

Bytes instance_frame(uint8_t op, const std::string& name) {
  return sample_frame(op, 22, [&](sample_msg& m) {
    m.nh_index = 21, m.field_2 = 23, m.sample_class = 24, m.rate = 25, m.max_pps = 26, m.field_5 = 27, m.proto = 28;
    m.run_len = 29, m.ifd_index = 30, m.field_11 = 31, m.inst_id = 32, m.op_bd_id = 0x8000;
    name.copy(m.inst_name, name.size());
  });
}

Bytes monitor_get(uint32_t length) {
  return native_bytes({'e', 43, 4, 0, length, 2, 0, 280}).put<uint8_t>(22, 8).put(32, 7).put(76, 9);
}

Bytes analyzer_get(uint32_t length, std::string name) {
  return frame<analyzer_msg>({'b', 88, 5, 0, length, 2, 0, 136}, [&](analyzer_msg& m) {
    if (!name.empty()) m.an_name = name.data(), m.an_name_len = name.size() + 1;
  });
}

using Sampling = OperationsTest;

TEST_F(Sampling, Requests) {
  for (const uint8_t type : {40, 43, 44, 88}) echo(type);
  const std::string long_name(200, 'n');
  const auto get_monitor = [&](const char* name) { return kmlib_mon_get(handle, 4, kept<mon_msg>(), name, 7, 8, 9); };
  const auto get_analyzer = [&](const char* name) { return kmlib_analyzer_get(handle, 5, kept<analyzer_msg>(), name); };

  expect_sent({
      {"add, with a name that is too long",
       [&] { return kmlib_sample_add(handle, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, long_name.c_str()); },
       instance_frame(1, std::string(64, 'n'))},
      {"delete", [&] { return kmlib_sample_delete(handle, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, "one"); },
       instance_frame(3, "one")},
      {"get", [&] { return kmlib_sample_get(handle, 5, 7, 8, 9, kept<sample_msg>(), nullptr); },
       sample_frame(5, 0, [](auto& m) { m.sample_class = 7, m.proto = 8, m.inst_id = 9; })},
      {"a monitor without a name", [&] { return get_monitor(""); }, monitor_get(280)},
      {"a monitor whose name is too long", [&] { return get_monitor(long_name.c_str()); },
       monitor_get(344).put<uint16_t>(88, 61).put_text(280, std::string(60, 'n'))},
      {"monitoring statistics",
       [&] { return kmlib_monstats_get_by_index(handle, 0x1234, 0x1f, 4, kept<monstats_msg>()); },
       native_bytes({'c', 44, 4, 0, 44, 2, 0, 44}).put(28, 0x1234).put(32, 0x1f)},
      {"an analyzer without a name", [&] { return get_analyzer(""); }, analyzer_get(140, "")},
      {"an analyzer", [&] { return get_analyzer("four"); }, analyzer_get(144, "four")},
      {"an analyzer whose name is too long", [&] { return get_analyzer(long_name.c_str()); },
       analyzer_get(340, std::string(128, 'n'))},
  });
}

TEST_F(Sampling, Refusals) {
  occupy_request_buffer(handle);
  expect_refused({
      {"add without a handle", [&] { return kmlib_sample_add(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""); }, 22},
      {"add without a name", [&] { return kmlib_sample_add(handle, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); }, 22},
      {"get without a reply pointer", [&] { return kmlib_sample_get(handle, 4, 0, 0, 0, nullptr, nullptr); }, 22},
      {"a null monitor name", [&] { return kmlib_mon_get(handle, 4, kept<mon_msg>(), nullptr, 0, 0, 0); }, 22},
      {"no memory for a monitor",
       [&] { return heap.fail_allocation(1), kmlib_mon_get(handle, 4, kept<mon_msg>(), "", 0, 0, 0); }, 12},
      {"statistics without a handle",
       [&] { return kmlib_monstats_get_by_index(nullptr, 0, 0, 4, kept<monstats_msg>()); }, 22},
      {"a null analyzer name", [&] { return kmlib_analyzer_get(handle, 4, kept<analyzer_msg>(), nullptr); }, 22},
  });

  auto* reply = untouched<sample_msg>();
  kernel.reply(Message(monitor_get(280)));
  EXPECT_EQ(kmlib_sample_get(handle, 4, 0, 0, 0, &reply, nullptr), KMLIB_EOPNOTSUPP) << "the reply is not a frame";
  EXPECT_EQ(reply, nullptr);
}

TEST_F(Sampling, Registrations) {
  expect_registered({
      {"sampling", kmlib_sample_async_register, {40}, {0, 0x80000}},
      {"monitoring", kmlib_monitor_async_register, {43}, {0, 0x100000}},
      {"monitoring statistics", kmlib_monitor_state_async_register, {44}, {0, 0x800000}},
      {"analyzers", kmlib_analyzer_async_register, {88}, {0x800, 0}},
  });
}

}  // namespace
}  // namespace test
