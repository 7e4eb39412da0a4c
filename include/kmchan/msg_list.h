/// @file
/// Lists of messages of one object type and version, as walks and multi-part replies return them.
#pragma once

#include <kmchan/handle.h>

KMLIB_BEGIN_DECLS

/// What a list holds.
#define KMLIB_MSG_LIST_BUFFER 1   ///< native messages in one buffer, which starts with the first of them
#define KMLIB_MSG_LIST_ADDED 2    ///< messages that were added one by one
#define KMLIB_MSG_LIST_DECODED 3  ///< decoded records

typedef struct kmlib_msg_list_t {
  uint8_t version;
  uint8_t type;
  uint8_t kind;
  uint16_t count;
  uint16_t free_slots;
  void** msgs;
  uint32_t** cookies;  ///< of decoded records: the mask of each, null if it came in the fixed layout
} kmlib_msg_list_t;

/// Returns an empty list, or null.
KMLIB_API kmlib_msg_list_t* kmlib_msg_list_alloc(struct kmlib_cookie* handle);

/// Frees the list and its messages; null is ignored.
KMLIB_API void kmlib_msg_list_free(struct kmlib_cookie* handle, kmlib_msg_list_t* list);

/// Gives `message` to the list. Returns KMLIB_EINVAL for a message of another type or version or a list that was filled
/// from a buffer, and KMLIB_ENOMEM also for a list of 65,535; the message then stays the caller's.
KMLIB_API int kmlib_msg_list_add(struct kmlib_cookie* handle, kmlib_msg_list_t* list, void* message);

/// The message, which stays the list's; null if there is none at `index`.
KMLIB_API void* kmlib_msg_list_get_by_index(const kmlib_msg_list_t* list, int32_t index);

/// Fills an empty list from messages that lie back to back. If they are native and the call succeeds, the list owns
/// `buffer`; frames are decoded, and `buffer` stays the caller's. Returns KMLIB_EINVAL if the lengths do not add up, if
/// a message is of another object type or version than the first, or if a native one is shorter than its fixed part
/// (`rtsh_fixed_len`); KMLIB_ENOMEM also for more than 65,535 messages; or a decode's error. The list can be freed
/// after any failure.
KMLIB_API int kmlib_msg_list_fillin(struct kmlib_cookie* handle, kmlib_msg_list_t* list, uint32_t length, void* buffer);

KMLIB_END_DECLS
