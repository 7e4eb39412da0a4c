/// @file
/// The layer-2 MAC database and its statistics. Each argument goes to the field of the request that ends alike. A name
/// may be null, and is cut to 60 characters (61 bytes with its NUL) without an error: names that differ only beyond
/// them reach the kernel as one.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or reply pointer, KMLIB_ENOMEM, or the error
/// of the write or the read (see <kmchan/io.h>).
///
/// The gets send any `op`, and read a reply whatever it is: an `op` other than a get is carried out by the kernel
/// (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued. The
/// caller frees `*reply`, which may be of any length, with kmlib_msg_free(). A get whose write or read fails says so on
/// the standard output, and sets `*reply` to null.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/io.h>

KMLIB_BEGIN_DECLS

/// KMLIB_TYPE_MAC_DB. The name follows.
struct kmlib_mac_db_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved24[4];
  uint8_t macdb_attr28;
  uint8_t name_len;  ///< with the NUL; 0 without a name
  uint16_t macdb_attr30;
  uint16_t macdb_index16;
  uint8_t reserved34[2];
  uint32_t macdb_index32;
  uint8_t reserved40[12];
  uint16_t macdb_attr52;
  uint8_t macdb_attr54;
  uint8_t macdb_attr55;
  uint64_t macdb_attr56;
};
KMLIB_ASSERT_SIZE(kmlib_mac_db_msg, 64);
KMLIB_ASSERT_OFFSET(kmlib_mac_db_msg, macdb_attr52, 52);

/// KMLIB_TYPE_MAC_STATS. The name follows.
struct kmlib_mac_stats_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved24[2];
  uint16_t macst_index16;
  uint32_t macst_index32;
  uint32_t macst_attr32;
  uint8_t macst_attr36;
  uint8_t macst_attr37;
  uint8_t name_len;  ///< with the NUL; 0 without a name
  uint8_t reserved39[9];
  uint64_t macst_attr48;
  uint8_t reserved56[304];
};
KMLIB_ASSERT_SIZE(kmlib_mac_stats_msg, 360);
KMLIB_ASSERT_OFFSET(kmlib_mac_stats_msg, macst_attr48, 48);

/// Get from the database. `index` goes to both index fields.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_mac_db_get_by_index(struct kmlib_cookie* handle, uint32_t index, uint8_t attr28, uint8_t op,
                                        uint16_t attr30, struct kmlib_mac_db_msg** reply);
KMLIB_API int kmlib_mac_db_get_by_name(struct kmlib_cookie* handle, const char* name, uint8_t attr28, uint8_t op,
                                       uint16_t attr30, struct kmlib_mac_db_msg** reply);

/// Clear entries of the database.
KMLIB_API int kmlib_mac_db_clear_by_index(struct kmlib_cookie* handle, uint16_t index16, uint32_t index32,
                                          uint8_t attr28, uint64_t attr56, uint8_t attr54, uint8_t attr55);
KMLIB_API int kmlib_mac_db_clear_by_name(struct kmlib_cookie* handle, const char* name, uint16_t attr52, uint8_t attr28,
                                         uint64_t attr56, uint8_t attr54, uint8_t attr55);

/// Get statistics.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_mac_stats_get_by_index(struct kmlib_cookie* handle, uint32_t index32, uint8_t attr37, uint8_t op,
                                           uint64_t attr48, struct kmlib_mac_stats_msg** reply);
KMLIB_API int kmlib_mac_stats_get_by_name(struct kmlib_cookie* handle, const char* name, uint8_t attr37, uint8_t op,
                                          uint64_t attr48, struct kmlib_mac_stats_msg** reply);

/// Clear statistics.
KMLIB_API int kmlib_mac_stats_clear_by_index(struct kmlib_cookie* handle, uint16_t index16, uint32_t index32,
                                             uint8_t attr37, uint8_t attr36);
KMLIB_API int kmlib_mac_stats_clear_by_name(struct kmlib_cookie* handle, const char* name, uint32_t attr32,
                                            uint8_t attr37, uint8_t attr36);

KMLIB_END_DECLS
