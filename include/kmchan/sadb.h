/// @file
/// Key management: security associations, their statistics, and PKI information. Members called `valueN`, `byteN` and
/// `halfN` are only carried. The items that follow a message are each filled up to a multiple of 4.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or record, or an item too long for its length
/// field (a name or text of an association: more than 254 characters, as its length byte counts the NUL); KMLIB_ENOMEM;
/// or the error of the write or the read (see <kmchan/io.h>). The gets read a reply whatever their `op`, and require
/// `reply`: an `op` other than a get is carried out by the kernel, and the read then gives KMLIB_EAGAIN if no answer is
/// queued. The caller frees `*reply` with kmlib_msg_free(); after a failure it is null.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/sockaddr.h>

KMLIB_BEGIN_DECLS

/// Directions of an association; traffic passes through one of any other.
#define KMLIB_SA_INBOUND 1
#define KMLIB_SA_OUTBOUND 2

/// The head of a prefix. Its whole bytes follow: a last one that is only partly used does not travel.
struct kmlib_sa_prefix {
  uint16_t half1;
  uint16_t bits;
};

/// The head of a block of keys, which follow.
struct kmlib_sa_keys {
  uint32_t length;
};

/// The caller's description of an association. The items that it points to travel only with KMLIB_OP_ADD and
/// KMLIB_OP_CHANGE, and not if they are null or empty: a prefix of no bits, no keys, an address of length 0. A text
/// travels with its NUL, so an empty one is an item of one byte, as an empty name is.
struct kmlib_sa_info {
  uint32_t index;
  uint32_t unsent1;
  uint32_t ifl_index;
  uint32_t unsent2;
  uint32_t value5;
  uint8_t byte1;
  uint8_t byte2;
  uint8_t byte3;
  uint16_t half1;
  uint16_t half2;
  uint16_t direction;
  uint16_t protocol;  ///< only its low byte travels
  uint32_t spi;
  uint32_t value7;
  uint32_t value8;
  const struct kmlib_sa_prefix* prefix1;
  const struct kmlib_sa_prefix* prefix2;
  const struct kmlib_sa_keys* keys;
  const struct kmlib_sockaddr* address1;
  const struct kmlib_sockaddr* address2;
  const char* text1;
  const char* text2;
};

/// KMLIB_TYPE_SA_INFO. The items follow in the order of their lengths, which count heads and NULs.
struct kmlib_sa_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved1[8];
  uint32_t index;
  uint32_t value5;
  uint32_t ifl_index;
  uint32_t reserved2;
  uint8_t byte1;
  uint8_t byte2;
  uint8_t byte3;
  uint8_t reserved3;
  uint16_t half1;
  uint16_t half2;
  uint16_t direction;
  uint16_t reserved4;
  uint32_t spi;
  uint32_t value7;
  uint32_t value8;
  uint8_t protocol;
  uint8_t name_len;
  uint16_t prefix1_len;
  uint16_t keys_len;
  uint16_t prefix2_len;
  uint8_t address1_len;
  uint8_t address2_len;
  uint8_t text1_len;
  uint8_t text2_len;
  uint8_t reserved5[12];
};
KMLIB_ASSERT_OFFSET(kmlib_sa_msg, index, 32);
KMLIB_ASSERT_OFFSET(kmlib_sa_msg, protocol, 72);
KMLIB_ASSERT_SIZE(kmlib_sa_msg, 96);

/// KMLIB_TYPE_SADB_STATS. The data follow.
struct kmlib_sadb_stats_msg {
  struct kmlib_native_hdr hdr;
  uint16_t selector;  ///< which statistics are meant
  uint16_t data_len;
  uint32_t reserved;
};
KMLIB_ASSERT_SIZE(kmlib_sadb_stats_msg, 32);

#define KMLIB_PKCS_ITEMS 12

/// The caller's PKI information.
struct kmlib_pkcs_info {
  uint32_t value1;
  uint32_t value2;
  struct {
    const void* bytes;  ///< may be null if the length is 0
    uint32_t length;
  } items[KMLIB_PKCS_ITEMS];
  const char* name;  ///< required
};

/// KMLIB_TYPE_PKCS_INFO. The items follow, then the name with its NUL.
struct kmlib_pkcs_msg {
  struct kmlib_native_hdr hdr;
  uint32_t value1;
  uint32_t value2;
  uint8_t reserved1[8];
  uint16_t item_len[KMLIB_PKCS_ITEMS];
  uint16_t name_len;
  uint16_t reserved2;
};
KMLIB_ASSERT_OFFSET(kmlib_pkcs_msg, item_len, 40);
KMLIB_ASSERT_SIZE(kmlib_pkcs_msg, 68);

/// Adds, changes or deletes an association, and reads nothing, whatever `op` is. `name` may be null. Send a get with
/// kmlib_sadbm_get(), which reads its answer: the kernel's answer to a get sent with this call is owed to nobody. On a
/// plain handle the next request drops it with the report "dropped a message of type %u, %u bytes, that no request
/// awaits"; a daemon's read that comes to it first takes it only as a sequence mismatch (KMLIB_SEQ_MISMATCH), since the
/// request carries no sequence number. On a handle that hears, it reaches the handlers as a notification.
KMLIB_API int kmlib_sadbm_modify(struct kmlib_cookie* handle, uint8_t op, const char* name,
                                 const struct kmlib_sa_info* info);

/// Get an association. `name` may be null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_sadbm_get(struct kmlib_cookie* handle, uint8_t op, const char* name, uint32_t index,
                              uint8_t direction, uint32_t spi, struct kmlib_sa_msg** reply);
KMLIB_API int kmlib_sadbm_get_by_name(struct kmlib_cookie* handle, uint8_t op, const char* name, uint8_t direction,
                                      uint32_t spi, struct kmlib_sa_msg** reply);

/// Gets the statistics of what `data` identifies, which must not be empty.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_sadbstats_get(struct kmlib_cookie* handle, uint8_t op, const void* data, uint16_t data_len,
                                  uint16_t selector, struct kmlib_sadb_stats_msg** reply);

/// Installs PKI information; takes only KMLIB_OP_ADD. A null handle, another operation and a lack of memory are also
/// reported on the standard output.
KMLIB_API int kmlib_pkcsm_modify(struct kmlib_cookie* handle, uint8_t op, const struct kmlib_pkcs_info* info);

/// Register for associations (`kmlib_sa_msg`, KMLIB_TYPE_SA_INFO), and for KMLIB_TYPE_PK_CRYPTO_SYS_REPLY (native).
KMLIB_API int kmlib_sadbm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_pkcs_reply_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
