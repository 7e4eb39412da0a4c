/// @file
/// Reading the configuration and statistics of content-processing PICs. The messages name only what a request fills;
/// the rest of each is room for the kernel's answer, which the library does not interpret.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, an operation that the call does not take, or
/// a null `reply` where one is read; KMLIB_ENOMEM; or the error of the write or the read (see <kmchan/io.h>). The
/// caller frees `*reply` with kmlib_msg_free(); after a failure it is null. Names may be null unless said to be
/// required. Each is cut to 59 characters without an error, which a NUL follows in its field of KMLIB_CP_NAME_SIZE (60)
/// bytes: names that differ only beyond them reach the kernel as one.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>

KMLIB_BEGIN_DECLS

#define KMLIB_CP_NAME_SIZE 60

/// KMLIB_TYPE_CPIC_PARAMS.
struct kmlib_cp_params_msg {
  struct kmlib_native_hdr hdr;
  uint8_t answer[1960];
};
KMLIB_ASSERT_SIZE(kmlib_cp_params_msg, 1984);

/// KMLIB_TYPE_CPIC_IIF_CP_MAP: the PIC that serves an input interface.
struct kmlib_iif_cp_map_msg {
  struct kmlib_native_hdr hdr;
  uint8_t answer1[16];
  char name[KMLIB_CP_NAME_SIZE];
  uint8_t answer2[68];
};
KMLIB_ASSERT_OFFSET(kmlib_iif_cp_map_msg, name, 40);
KMLIB_ASSERT_SIZE(kmlib_iif_cp_map_msg, 168);

/// KMLIB_TYPE_CPIC_FILE_SPEC.
struct kmlib_cp_fspec_msg {
  struct kmlib_native_hdr hdr;
  uint8_t answer[16];
};
KMLIB_ASSERT_SIZE(kmlib_cp_fspec_msg, 40);

/// KMLIB_TYPE_CPIC_IIF_FSPEC_MAP: the file description of an input interface.
struct kmlib_iif_fspec_map_msg {
  struct kmlib_native_hdr hdr;
  uint8_t answer1[12];
  char name[KMLIB_CP_NAME_SIZE];
  char second_name[KMLIB_CP_NAME_SIZE];
  uint8_t answer2[260];
};
KMLIB_ASSERT_OFFSET(kmlib_iif_fspec_map_msg, name, 36);
KMLIB_ASSERT_SIZE(kmlib_iif_fspec_map_msg, 416);

/// KMLIB_TYPE_CPIC_STATS.
struct kmlib_cp_stats_msg {
  struct kmlib_native_hdr hdr;
  uint8_t answer1[520];
  uint32_t index;
  uint8_t answer2[12];
  char name[KMLIB_CP_NAME_SIZE];
  uint8_t answer3[4];
};
KMLIB_ASSERT_OFFSET(kmlib_cp_stats_msg, index, 544);
KMLIB_ASSERT_OFFSET(kmlib_cp_stats_msg, name, 560);
KMLIB_ASSERT_SIZE(kmlib_cp_stats_msg, 624);

/// KMLIB_TYPE_CPIC_FILE_STATS.
struct kmlib_cp_file_stats_msg {
  struct kmlib_native_hdr hdr;
  uint8_t answer1[200];
  char name[KMLIB_CP_NAME_SIZE];
  uint8_t answer2[4];
};
KMLIB_ASSERT_OFFSET(kmlib_cp_file_stats_msg, name, 224);
KMLIB_ASSERT_SIZE(kmlib_cp_file_stats_msg, 288);

/// Take KMLIB_OP_GET and KMLIB_OP_GETNEXT. kmlib_iif_fspec_map_get() requires its first name.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_cp_params_get(struct kmlib_cookie* handle, uint8_t op, struct kmlib_cp_params_msg** reply);
KMLIB_API int kmlib_iif_cp_map_get(struct kmlib_cookie* handle, uint8_t op, const char* name,
                                   struct kmlib_iif_cp_map_msg** reply);
KMLIB_API int kmlib_iif_fspec_map_get(struct kmlib_cookie* handle, uint8_t op, const char* name,
                                      const char* second_name, struct kmlib_iif_fspec_map_msg** reply);
KMLIB_API int kmlib_cp_stats_get_by_name(struct kmlib_cookie* handle, uint8_t op, const char* name,
                                         struct kmlib_cp_stats_msg** reply);

/// Takes any operation but KMLIB_OP_GETNEXT, and any index but 0. It reads a reply for KMLIB_OP_GET, _ADD_GET and
/// _CHG_GET; the others return the write's result, and `*reply`, if given, is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_cp_stats_get_by_index(struct kmlib_cookie* handle, uint8_t op, uint32_t index,
                                          struct kmlib_cp_stats_msg** reply);

/// Takes only KMLIB_OP_GET.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_cp_fspec_get(struct kmlib_cookie* handle, uint8_t op, struct kmlib_cp_fspec_msg** reply);

/// Takes only KMLIB_OP_GET, and reads nothing: the answer is a notification, for the handlers of
/// kmlib_cp_pic_async_register().
KMLIB_API int kmlib_cp_file_stats_get_by_name(struct kmlib_cookie* handle, uint8_t op, const char* name);

/// Register for the four types of configuration, and for the PIC's four alarms and two kinds of statistics (all
/// native). A failure leaves the types before it registered.
KMLIB_API int kmlib_cp_config_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_cp_pic_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
