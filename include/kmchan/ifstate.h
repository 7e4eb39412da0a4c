/// @file
/// Interface state: how the kernel tells the daemons that follow its objects about each change. Despite the name it
/// covers routes, next hops and many other kinds of object. The registrations are in <kmchan/ifl_stats.h>.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/io.h>

KMLIB_BEGIN_DECLS

/// The kinds of object whose information a trace shows. kmlib_format_ifstate_type() names these and all others.
#define KMLIB_IFSTATE_IFD 0
#define KMLIB_IFSTATE_IFL 1
#define KMLIB_IFSTATE_IFF 2
#define KMLIB_IFSTATE_IFA 3
#define KMLIB_IFSTATE_RTTABLE 4
#define KMLIB_IFSTATE_ROUTE 5
#define KMLIB_IFSTATE_NEXTHOP 6
#define KMLIB_IFSTATE_FIREWALL 7
#define KMLIB_IFSTATE_NAME_TABLE 8
#define KMLIB_IFSTATE_COS_FABRIC 9
#define KMLIB_IFSTATE_COS_RED 11
#define KMLIB_IFSTATE_COS_REWRT_TABLE 12
#define KMLIB_IFSTATE_COS_REWRT_IFLMAP 13
#define KMLIB_IFSTATE_COS_CLASS_TABLE 14
#define KMLIB_IFSTATE_COS_CLASS_IFLMAP 15
#define KMLIB_IFSTATE_COS_POLICER 16
#define KMLIB_IFSTATE_COS_SHAPER 17
#define KMLIB_IFSTATE_MONITOR 19
#define KMLIB_IFSTATE_RTCOS 20
#define KMLIB_IFSTATE_IFVP 22
#define KMLIB_IFSTATE_SADB 23
#define KMLIB_IFSTATE_IFVC 24
#define KMLIB_IFSTATE_COMMIT 26
#define KMLIB_IFSTATE_COMMIT_PROP 27
#define KMLIB_IFSTATE_ASP_CFG 28
#define KMLIB_IFSTATE_COS_FC_QUEUE 29
#define KMLIB_IFSTATE_COLLECTOR_PIC 33
#define KMLIB_IFSTATE_PIC 34
#define KMLIB_IFSTATE_KSYNC 35
#define KMLIB_IFSTATE_COS_FRAGMAP_TABLE 37
#define KMLIB_IFSTATE_COS_FRAGMAP_IFLMAP 38
#define KMLIB_IFSTATE_GENCFG 39
#define KMLIB_IFSTATE_AGGREGATOR 40
#define KMLIB_IFSTATE_STP 41
#define KMLIB_IFSTATE_VLAN 42
#define KMLIB_IFSTATE_MESH_GROUP 44
#define KMLIB_IFSTATE_ANALYZER 45
#define KMLIB_IFSTATE_BRIDGE_DOMAIN 46
#define KMLIB_IFSTATE_IFBD 47
#define KMLIB_IFSTATE_FC_FABRIC 50
#define KMLIB_IFSTATE_DDOS 51
#define KMLIB_IFSTATE_NOTIFY 52
#define KMLIB_IFSTATE_MARKER 53

/// KMLIB_TYPE_IFSTATE. The object's information lies `hdr.rtsh_fixed_len` bytes from the start.
struct kmlib_ifstate_msg {
  struct kmlib_native_hdr hdr;  ///< `rtsh_tag` is the KMLIB_IFSTATE_* kind
  uint64_t state_seq;
  uint64_t add_mask;  ///< a bit for each client, as in the next two
  uint64_t change_mask;
  uint64_t delete_mask;
  uint16_t refcount;
  uint8_t rt_sid;
  uint8_t reserved1;
  uint32_t pid;
  uint16_t info_len;  ///< 0 if there is no information
  uint8_t reserved2[6];
};
KMLIB_ASSERT_SIZE(kmlib_ifstate_msg, 72);
KMLIB_ASSERT_OFFSET(kmlib_ifstate_msg, state_seq, 24);
KMLIB_ASSERT_OFFSET(kmlib_ifstate_msg, info_len, 64);

/// KMLIB_TYPE_IFSCLINFO, which ends a chain of state messages. The client's name lies `hdr.rtsh_fixed_len` bytes from
/// the start.
struct kmlib_ifsclinfo_msg {
  struct kmlib_native_hdr hdr;
  uint32_t subtype;  ///< named by kmlib_format_ifsclim_subtype()
  uint8_t has_name;
  uint8_t reserved[3];
};
KMLIB_ASSERT_SIZE(kmlib_ifsclinfo_msg, 32);
KMLIB_ASSERT_OFFSET(kmlib_ifsclinfo_msg, has_name, 28);

/// Asks for the state with the sequence number `state_seq`. Returns 0, KMLIB_EINVAL for a null handle or `reply`,
/// KMLIB_ENOMEM, or the error of the write or the read (see <kmchan/io.h>). The caller frees `*reply` with
/// kmlib_msg_free(); it is null after any failure but the first. Any `op` is sent, and a reply is read whatever it is:
/// after one that the kernel does not answer, the read gives KMLIB_EAGAIN.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifsm_get(struct kmlib_cookie* handle, uint64_t state_seq, uint8_t op,
                             struct kmlib_ifstate_msg** reply);

/// The kernel's "hw.product.ifs_max_clients" as it was last read, which is whenever a state message is printed.
KMLIB_API extern uint32_t ifs_max_clients;

/// Write a message's line into `size` bytes, cut where it does not fit. If `flags` is KMLIB_FORMAT_DETAIL and nothing
/// else, the lines of the object follow.
KMLIB_API void kmlib_ifsm_print(const struct kmlib_ifstate_msg* message, char* text, uint32_t size, uint32_t flags);
KMLIB_API void kmlib_ifsclim_print(const struct kmlib_ifsclinfo_msg* message, char* text, uint32_t size);

/// Append the lines of an object, or the first line of a next hop, at `*position`, and take their length from
/// `*remaining`. Text that does not fit is cut and uses up the space. KMLIB_IFSTATE_GENCFG counts its NUL as well.
/// These two have no length to go by: `info` must hold the whole record, with every item that it counts.
KMLIB_API void kmlib_ifsm_info_print(uint8_t kind, const void* info, char** position, uint32_t* remaining);
KMLIB_API void kmlib_ifsm_rnh_info_print(const void* info, char** position, uint32_t* remaining);

KMLIB_END_DECLS
