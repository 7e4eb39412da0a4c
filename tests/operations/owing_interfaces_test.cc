// What each call of the interface, statistics and chassis families tells the handle's account, in the table of
// owing.h: that it reads the answer to its request exactly when it then reads one.
#include <kmchan/atm.h>
#include <kmchan/cpic.h>
#include <kmchan/ifbd.h>
#include <kmchan/ifd.h>
#include <kmchan/ifd_stats.h>
#include <kmchan/iff.h>
#include <kmchan/ifl.h>
#include <kmchan/ifl_stats.h>
#include <kmchan/ifset.h>
#include <kmchan/ifstate.h>
#include <kmchan/ksync.h>
#include <kmchan/pfe.h>
#include <kmchan/pic.h>
#include <kmchan/rts_stat.h>
#include <kmchan/sysstats.h>
#include <kmchan/unnum.h>

#include "operations/owing.h"

namespace test {
namespace {

class OwingInterfaces : public OwingTest {
 protected:
  /// With the kernel answering every get-like request of a row's type with that request.
  void expect_owing_echoed(const std::vector<OwingRow>& rows) {
    for (const OwingRow& row : rows) echo(row.type);
    expect_owing(rows);
  }

  ifmedia media{};
  kmlib_ifbd_config config{};
  ifbd_key key{};
  const uint8_t address[4] = {10, 0, 0, 1};
  const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(OwingInterfaces, DevicesUnitsFamiliesAndAddresses) {
  const Bytes options = option_list({{4, Bytes(8, 1)}});
  kmlib_sockaddr local{.sa_len = 4, .sa_family = KMLIB_AF_INET};
  expect_owing_echoed({
      {"a device get reads its answer", KMLIB_TYPE_IFDEV, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdm_get_by_index(on, 5, KMLIB_OP_GET, kept<ifdev_msg>(), nullptr); }},
      {"a device get by name reads its answer", KMLIB_TYPE_IFDEV, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifdm_get_by_name(on, "ge-0/0/0", KMLIB_OP_GET, kept<ifdev_msg>(), nullptr);
       }},
      {"a device get by SNMP index reads its answer", KMLIB_TYPE_IFDEV, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifdm_get_by_snmp_index(on, 70, KMLIB_OP_GET, kept<ifdev_msg>(), nullptr);
       }},
      {"a device get with all keys reads its answer", KMLIB_TYPE_IFDEV, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifdm_get_common(on, 5, 0, nullptr, KMLIB_OP_GETNEXT, kept<ifdev_msg>(), nullptr);
       }},
      {"a device get reads whatever its operation: one that nothing answers owes nothing after its read",
       KMLIB_TYPE_IFDEV, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdm_get_by_index(on, 5, KMLIB_OP_DELETE, kept<ifdev_msg>(), nullptr); },
       KMLIB_EAGAIN},
      {"a device add owes nothing: nothing answers it", KMLIB_TYPE_IFDEV, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifdm_add(on, "ge-0/0/0", 5, 0, &media, nullptr, nullptr); }},
      {"a device add with options owes nothing: nothing answers it", KMLIB_TYPE_IFDEV, true, Fate::kNone,
       [&](kmlib_cookie* on) {
         return kmlib_ifdm_add_with_tlvs(on, "ge-0/0/0", 5, 0, 0, 0, &media, nullptr, nullptr, options.data(),
                                         options.size());
       }},
      {"a change of flags reads the device first, and nothing of its change", KMLIB_TYPE_IFDEV, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifdm_change_flags(on, 5, 0x4, 0); }, 0, 1},
      {"a change of addresses reads the device first, and nothing of its change", KMLIB_TYPE_IFDEV, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifdm_change_addr(on, 5, 0, &local, nullptr); }, 0, 1},
      {"a change of options reads the device first, and nothing of its change", KMLIB_TYPE_IFDEV, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifdm_change_tlvs(on, 5, 0, options.data(), options.size()); }, 0, 1},
      {"a point change owes nothing: nothing answers it", KMLIB_TYPE_IFDEV, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifdm_pointchange(on, 5, 0, nullptr, options.data(), options.size()); }},

      {"a unit get reads its answer", KMLIB_TYPE_IFLOGICAL, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_iflm_get_by_index(on, 9, KMLIB_OP_GET, kept<ifl_msg>(), nullptr); }},
      {"a unit get by name reads its answer", KMLIB_TYPE_IFLOGICAL, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_iflm_get_by_name(on, "ge-0/0/0", 1, KMLIB_OP_GET, kept<ifl_msg>(), nullptr);
       }},
      {"a unit get by SNMP index reads its answer", KMLIB_TYPE_IFLOGICAL, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_iflm_get_by_snmp_index(on, 70, KMLIB_OP_GET, kept<ifl_msg>(), nullptr); }},
      {"a unit get by device reads its answer", KMLIB_TYPE_IFLOGICAL, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_iflm_get_by_device(on, 5, 1, KMLIB_OP_GET, kept<ifl_msg>(), nullptr); }},
      {"a unit get with all keys reads its answer", KMLIB_TYPE_IFLOGICAL, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_iflm_get_common(on, 9, 0, 0, 0, nullptr, KMLIB_OP_GETNEXT, kept<ifl_msg>(), nullptr);
       }},
      {"a unit update reads nothing: the answer to a get is the handlers'", KMLIB_TYPE_IFLOGICAL, true, Fate::kHandlers,
       [&](kmlib_cookie* on) { return kmlib_iflm_update(on, 9, 5, 0, 0, "ge-0/0/0", nullptr, KMLIB_OP_GET); }},
      {"a change of a unit's flags owes nothing: nothing answers it", KMLIB_TYPE_IFLOGICAL, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_iflm_update_flags(on, 9, 5, 0, 0, nullptr, 1, KMLIB_OP_CHANGE); }},
      {"a change of a unit's private flags owes nothing: nothing answers it", KMLIB_TYPE_IFLOGICAL, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_iflm_update_privflags(on, 9, 5, 0, 0, nullptr, 1, 2, KMLIB_OP_CHANGE); }},
      {"a unit update with all fields reads nothing: the answer to a get is the handlers'", KMLIB_TYPE_IFLOGICAL, true,
       Fate::kHandlers,
       [&](kmlib_cookie* on) {
         return kmlib_iflm_update_common(on, 9, 5, 0, 0, "ge-0/0/0", 0, nullptr, 0, KMLIB_OP_GET);
       }},
      {"a unit's point change owes nothing: nothing answers it", KMLIB_TYPE_IFLOGICAL, true, Fate::kNone,
       [&](kmlib_cookie* on) {
         const rts_msg_info option{RMI_IF_SUBSET_IIF_PARAMS, {.if_subset_iif_params = {1, 1}}};
         return kmlib_iflm_pointchange_tlv(on, 9, 0, 0, 0, nullptr, &option);
       }},

      {"a family get reads its answer", KMLIB_TYPE_IFFAMILY, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_iffm_get_by_index(on, 9, KMLIB_AF_INET, KMLIB_OP_GET, kept<iff_msg>(), nullptr);
       }},
      {"a family get by device name reads its answer", KMLIB_TYPE_IFFAMILY, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_iffm_get_by_dev_name(on, KMLIB_AF_INET, "ge-0/0/0", 1, KMLIB_OP_GET, kept<iff_msg>(), nullptr);
       }},
      {"a family get with all keys reads its answer", KMLIB_TYPE_IFFAMILY, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_iffm_get_common(on, 9, KMLIB_AF_INET, nullptr, 0, 0, KMLIB_OP_GETNEXT, kept<iff_msg>(), nullptr);
       }},
      {"a family update reads nothing: the answer to a get is the handlers'", KMLIB_TYPE_IFFAMILY, true,
       Fate::kHandlers,
       [&](kmlib_cookie* on) { return kmlib_iffm_update(on, 9, KMLIB_AF_INET, 0, 1500, 0, nullptr, KMLIB_OP_GET); }},
      {"the donor of an unnumbered family is read with the family", KMLIB_TYPE_IFFAMILY, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         uint32_t donor = 0;
         return kmlib_unnum_get_donor_ifl_idx(on, 9, KMLIB_AF_INET, &donor);
       },
       KMLIB_EINVAL},
      {"an address get reads its answer", KMLIB_TYPE_IFADDR, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifam_get_by_local(on, 9, KMLIB_AF_INET, address, 32, KMLIB_OP_GET, kept<ifa_msg>(), nullptr);
       }},
      {"an address get by index reads its answer", KMLIB_TYPE_IFADDR, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifam_get_by_index(on, 9, KMLIB_AF_INET, KMLIB_OP_GETNEXT, kept<ifa_msg>(), nullptr);
       }},
      {"an address get by destination reads its answer", KMLIB_TYPE_IFADDR, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifam_get_by_dest(on, 9, KMLIB_AF_INET, address, 32, KMLIB_OP_GET, kept<ifa_msg>(), nullptr);
       }},
      {"an address get by both addresses reads its answer", KMLIB_TYPE_IFADDR, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifam_get_by_local_dest(on, 9, KMLIB_AF_INET, address, 32, address, 32, KMLIB_OP_GET,
                                             kept<ifa_msg>(), nullptr);
       }},
      {"an address get with all keys reads its answer", KMLIB_TYPE_IFADDR, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifam_get_common(on, 9, KMLIB_AF_INET, nullptr, 0, address, 32, KMLIB_OP_GET, kept<ifa_msg>(),
                                      nullptr);
       }},
      {"an address update reads nothing: the answer to a get is the handlers'", KMLIB_TYPE_IFADDR, true,
       Fate::kHandlers,
       [&](kmlib_cookie* on) {
         return kmlib_ifam_update(on, 9, KMLIB_AF_INET, nullptr, 0, address, 32, KMLIB_OP_GET);
       }},
      {"an address point change owes nothing: nothing answers it", KMLIB_TYPE_IFADDR, true, Fate::kNone,
       [&](kmlib_cookie* on) {
         return kmlib_ifa_pointchange(on, 9, KMLIB_AF_INET, address, 32, options.data(), options.size());
       }},
      {"an interface set is read with its configuration object", KMLIB_TYPE_GENCFG, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         iflset_blob set{};
         return kmlib_iflsetm_get_by_index(on, 3, KMLIB_OP_GET, &set);
       }},
      {"an interface set is read with its configuration object, by its worker too", KMLIB_TYPE_GENCFG, true,
       Fate::kRead,
       [&](kmlib_cookie* on) {
         iflset_blob set{};
         return kmlib_iflsetm_get_common(on, 3, KMLIB_OP_GETNEXT, &set);
       }},
      {"a walk of the interface sets by name reads the object of its one step: the first set, unnamed, matches",
       KMLIB_TYPE_GENCFG, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         iflset_blob set{};
         return kmlib_iflsetm_get_by_name(on, "", KMLIB_OP_GET, &set);
       }},
  });
}

TEST_F(OwingInterfaces, InterfaceStatisticsAndState) {
  expect_owing_echoed({
      {"device statistics read their answer", KMLIB_TYPE_IFDSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdsm_get_by_index(on, 5, 0, KMLIB_OP_GET, kept<void>()); }},
      {"device statistics by name read their answer", KMLIB_TYPE_IFDSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdsm_get_by_name(on, "ge-0/0/0", 0, KMLIB_OP_GET, kept<void>()); }},
      {"device statistics with both keys read their answer", KMLIB_TYPE_IFDSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdsm_get_common(on, 5, 0, KMLIB_OP_GET, nullptr, kept<void>()); }},
      {"queue statistics read their answer", KMLIB_TYPE_IFDSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdsm_voq_get_by_index(on, 5, 0, KMLIB_OP_GET, kept<void>()); }},
      {"device statistics read whatever their operation: one that nothing answers owes nothing after its read",
       KMLIB_TYPE_IFDSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdsm_get_by_index(on, 5, 0, KMLIB_OP_DELETE, kept<void>()); },
       KMLIB_EAGAIN},
      {"a clear of device statistics owes nothing: nothing answers it", KMLIB_TYPE_IFDSTATS, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifdsm_clear_by_index(on, 5, 0); }},
      {"device statistics that the kernel sends later are the handlers'", KMLIB_TYPE_IFDSTATS, false, Fate::kHandlers,
       [&](kmlib_cookie* on) {
         return async_kmlib_ifdsm_get_by_index_kernel(on, KMLIB_IFDSM_ASYNC_40, 5, "ge-0/0/0", 0, KMLIB_OP_GET, 77);
       }},
      {"device alarms read their answer", KMLIB_TYPE_IFDALARM, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdalm_get_by_if_index(on, 5, KMLIB_OP_GET, kept<void>()); }},
      {"device alarms by name read their answer", KMLIB_TYPE_IFDALARM, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdalm_get_by_if_name(on, "ge-0/0/0", KMLIB_OP_GET, kept<void>()); }},
      {"device alarms with both keys read their answer", KMLIB_TYPE_IFDALARM, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifdalm_get_common(on, 5, nullptr, KMLIB_OP_GET, kept<void>()); }},
      {"unit statistics read their answer", KMLIB_TYPE_IFLSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_iflsm_get_by_index(on, 9, 0, KMLIB_OP_GET, kept<void>()); }},
      {"unit statistics by name read their answer", KMLIB_TYPE_IFLSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_iflsm_get_by_name(on, "ge-0/0/0", 1, 0, KMLIB_OP_GET, kept<void>()); }},
      {"unit statistics by index and subtype read their answer", KMLIB_TYPE_IFLSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_iflsm_get_by_index_and_subtype(on, 9, 0, 0, KMLIB_OP_GET, kept<void>()); }},
      {"unit statistics by name and subtype read their answer", KMLIB_TYPE_IFLSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_iflsm_get_by_name_and_subtype(on, "ge-0/0/0", 1, 0, 0, KMLIB_OP_GET, kept<void>());
       }},
      {"unit statistics with all keys read their answer", KMLIB_TYPE_IFLSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return __kmlib_iflsm_get_common(on, 9, nullptr, 0, 0, KMLIB_OP_GET, kept<void>()); }},
      {"a clear of unit statistics owes nothing: nothing answers it", KMLIB_TYPE_IFLSTATS, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_iflsm_clear_by_index(on, 9, 0); }},
      {"unit statistics that the kernel sends later are the handlers'", KMLIB_TYPE_IFLSTATS, false, Fate::kHandlers,
       [&](kmlib_cookie* on) { return async_kmlib_iflsm_get_by_index_kernel(on, 9, "ge-0/0/0", 0, KMLIB_OP_GET, 77); }},
      {"family statistics read their answer", KMLIB_TYPE_IFF_VPLS_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_iffsm_get_by_index(on, 9, KMLIB_AF_INET, 0, KMLIB_OP_GET, kept<void>()); }},
      {"interface state reads its answer", KMLIB_TYPE_IFSTATE, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifsm_get(on, 1, KMLIB_OP_GET, kept<kmlib_ifstate_msg>()); }},
  });
}

TEST_F(OwingInterfaces, BindingsCircuitsAndKernelSync) {
  expect_owing_echoed({
      {"a binding get reads its answer", KMLIB_TYPE_IFBDMESG, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifbd_get(on, KMLIB_OP_GET, &key, kept<ifbd_msg>(), nullptr); }},
      {"a binding add reads nothing: the object that answers it is the handlers'", KMLIB_TYPE_IFBDMESG, true,
       Fate::kHandlers, [&](kmlib_cookie* on) { return kmlib_ifbd_add(on, &key, 7, &config); }},
      {"a binding change owes nothing: nothing answers it", KMLIB_TYPE_IFBDMESG, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifbd_change(on, &key, &config); }},
      {"a binding delete owes nothing: nothing answers it", KMLIB_TYPE_IFBDMESG, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifbd_delete(on, &key); }},
      {"a circuit get reads its answer", KMLIB_TYPE_IFVC, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifvcm_get_by_index(on, 9, 0, 32, 0, KMLIB_OP_GET, 0, kept<ifvc_msg>(), nullptr);
       }},
      {"a circuit clear owes nothing: nothing answers it", KMLIB_TYPE_IFVC, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifvcm_clear_by_index(on, 9, 0, 32, 0, 0); }},
      {"a path get reads its answer", KMLIB_TYPE_IFVP, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_ifvpm_get_by_index(on, 5, 1, KMLIB_OP_GET, 0, kept<ifvp_msg>(), nullptr);
       }},
      {"a path clear owes nothing: nothing answers it", KMLIB_TYPE_IFVP, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ifvpm_clear_by_index(on, 5, 1, 0); }},
      {"a kernel-sync get reads its answer", KMLIB_TYPE_KSYNC, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ksync_get(on, kept<ksync_msg>(), nullptr); }},
      {"a kernel-sync change owes nothing: nothing answers it", KMLIB_TYPE_KSYNC, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_ksync_change(on, 3, 4, 0, nullptr, nullptr); }},
  });
}

TEST_F(OwingInterfaces, ChassisAndSystemStatistics) {
  kernel.set_variable("net.sysstats_enable", {1, 0, 0, 0});
  const uint8_t key_bytes[8] = {};
  expect_owing_echoed({
      {"a PIC get reads its answer", KMLIB_TYPE_PIC, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_pic_get(on, 1, 2, KMLIB_OP_GET, kept<pic_msg>(), nullptr); }},
      {"a PIC add owes nothing: nothing answers it", KMLIB_TYPE_PIC, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_pic_add_with_tlvs(on, 1, 2, 3, 0, 0, 0, nullptr, 0); }},
      {"a PIC change owes nothing: nothing answers it", KMLIB_TYPE_PIC, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_pic_change(on, 1, 2, KMLIB_PIC_OPTION_BOUNCE, 0); }},
      {"a PIC delete owes nothing: nothing answers it", KMLIB_TYPE_PIC, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_pic_delete(on, 1, 2); }},
      {"PFE statistics read their answer", KMLIB_TYPE_PFE_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_pfestat_get_by_index(on, 1, 2, KMLIB_OP_GET, 0, 0, kept<kmlib_pfestat_msg>(), nullptr, 0);
       }},
      {"a clear of PFE statistics reads an answer as the get does: one that does not come owes nothing after its read",
       KMLIB_TYPE_PFE_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_pfestat_clear(on, 1, 2, KMLIB_OP_CLEAR, 0, 0, kept<kmlib_pfestat_msg>(), nullptr, 0);
       },
       KMLIB_EAGAIN},
      {"PFE information reads its answer", KMLIB_TYPE_PFE_INFO, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_pfeinfo_get_by_index(on, 1, 2, KMLIB_OP_GET, kept<kmlib_pfeinfo_msg>()); }},
      {"PFE information by three indexes reads its answer", KMLIB_TYPE_PFE_INFO, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_pfeinfo_get_by_index_vks(on, 1, 2, 3, KMLIB_OP_GET, kept<kmlib_pfeinfo_msg>());
       }},
      {"the down-map is the handlers'", KMLIB_TYPE_PFE_DWN_MAP, true, Fate::kHandlers,
       [&](kmlib_cookie* on) { return kmlib_pfe_dwn_map_send_req(on, 1, key_bytes, sizeof payload, payload); }},
      {"routing-socket statistics read their answer", KMLIB_TYPE_RTSOCK_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_rts_stat_get(on, 0, 0, kept<kmlib_rts_stat_msg>()); }},
      {"routing-socket statistics of a proxy read their answer", KMLIB_TYPE_RTSOCK_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_rts_proxy_stat_get(on, 4, 0, 0, kept<kmlib_rts_stat_msg>()); }},
      {"adding routing-socket statistics owes nothing: nothing answers it", KMLIB_TYPE_RTSOCK_STATS, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_rts_proxy_stat_add(on, 4); }},
      {"adding routing-socket statistics of the process owes nothing: nothing answers it", KMLIB_TYPE_RTSOCK_STATS,
       false, Fate::kNone, [&](kmlib_cookie* on) { return kmlib_rts_stat_add(on); }},
      {"deleting routing-socket statistics of a proxy owes nothing: nothing answers it", KMLIB_TYPE_RTSOCK_STATS, false,
       Fate::kNone, [&](kmlib_cookie* on) { return kmlib_rts_proxy_stat_delete(on, 4); }},
      {"clearing routing-socket statistics of a proxy owes nothing: nothing answers it", KMLIB_TYPE_RTSOCK_STATS, false,
       Fate::kNone, [&](kmlib_cookie* on) { return kmlib_rts_proxy_stat_clear(on, 4); }},
      {"deleting routing-socket statistics owes nothing: nothing answers it", KMLIB_TYPE_RTSOCK_STATS, false,
       Fate::kNone, [&](kmlib_cookie* on) { return kmlib_rts_stat_delete(on); }},
      {"clearing routing-socket statistics owes nothing: nothing answers it", KMLIB_TYPE_RTSOCK_STATS, false,
       Fate::kNone, [&](kmlib_cookie* on) { return kmlib_rts_stat_clear(on); }},
      {"interface accounting reads its answer", KMLIB_TYPE_SYSSTATS, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ifl_get_accounting(on, KMLIB_OP_GET, kept<sysstats_msg>(), nullptr); }},
      {"system statistics are the handlers'", KMLIB_TYPE_SYSSTATS, true, Fate::kHandlers,
       [&](kmlib_cookie* on) { return kmlib_get_systemstats(on, 1, KMLIB_OP_GET, 0); }},
  });
}

TEST_F(OwingInterfaces, ContentProcessingAndOpaqueMessages) {
  expect_owing_echoed({
      {"the parameters read their answer", KMLIB_TYPE_CPIC_PARAMS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cp_params_get(on, KMLIB_OP_GET, kept<kmlib_cp_params_msg>()); }},
      {"a map of an input interface reads its answer", KMLIB_TYPE_CPIC_IIF_CP_MAP, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_iif_cp_map_get(on, KMLIB_OP_GET, "sp-0/0/0", kept<kmlib_iif_cp_map_msg>());
       }},
      {"the file description reads its answer", KMLIB_TYPE_CPIC_FILE_SPEC, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cp_fspec_get(on, KMLIB_OP_GET, kept<kmlib_cp_fspec_msg>()); }},
      {"a file map reads its answer", KMLIB_TYPE_CPIC_IIF_FSPEC_MAP, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_iif_fspec_map_get(on, KMLIB_OP_GET, "sp-0/0/0", nullptr, kept<kmlib_iif_fspec_map_msg>());
       }},
      {"statistics by name read their answer", KMLIB_TYPE_CPIC_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_cp_stats_get_by_name(on, KMLIB_OP_GET, "sp-0/0/0", kept<kmlib_cp_stats_msg>());
       }},
      {"statistics by index read only for a get", KMLIB_TYPE_CPIC_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cp_stats_get_by_index(on, KMLIB_OP_GET, 3, kept<kmlib_cp_stats_msg>()); }},
      {"statistics by index owe nothing for an add, which nothing answers", KMLIB_TYPE_CPIC_STATS, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_cp_stats_get_by_index(on, KMLIB_OP_ADD, 3, kept<kmlib_cp_stats_msg>()); }},
      {"file statistics are the handlers'", KMLIB_TYPE_CPIC_FILE_STATS, false, Fate::kHandlers,
       [&](kmlib_cookie* on) { return kmlib_cp_file_stats_get_by_name(on, KMLIB_OP_GET, "sp-0/0/0"); }},
      {"an opaque message that wants a reply reads it", KMLIB_TYPE_ASYNC_OPAQUE, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_async_opaque_handle(on, KMLIB_OP_GET, payload, sizeof payload, kept<void>(), 0,
                                          KMLIB_OPAQUE_WANTS_REPLY);
       }},
      {"an opaque message that wants no reply leaves the answer to the handlers", KMLIB_TYPE_ASYNC_OPAQUE, false,
       Fate::kHandlers,
       [&](kmlib_cookie* on) {
         return kmlib_async_opaque_handle(on, KMLIB_OP_GET, payload, sizeof payload, kept<void>(), 0, 0);
       }},
  });
}

}  // namespace
}  // namespace test
