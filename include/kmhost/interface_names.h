/// @file
/// Device names and their types. A name begins with a letter; its leading letters are the prefix that gives its type.
#pragma once

#include <kmhost/api.h>

KMLIB_BEGIN_DECLS

/// The room for a name with its NUL.
#define IFNAMELEN 60

/// Type t is bit t % 64 of word t / 64 of a mask.
#define KMHOST_IFTYPE_COUNT 192
#define KMHOST_IFTYPE_MASK_WORDS 3

/// No name has this type; it is related to all Ethernet types.
#define KMHOST_IFTYPE_ANY_ETHERNET 67

/// A parsed name.
struct kmlib_ifd_info {
  char ifi_name[IFNAMELEN];
  uint32_t ifi_media_word1;  ///< the parser leaves these three 0, for <kmchan/ifd_info.h> to fill
  uint32_t ifi_media_word2;
  uint32_t ifi_media_word3;
  uint32_t ifi_type;  ///< 0 if the prefix is unknown
  uint32_t reserved[11];
};
KMLIB_ASSERT_SIZE(kmlib_ifd_info, 120);

/// Fills `parsed` and returns 0. Returns -1 and writes nothing unless the name fits, begins with a letter, and has only
/// printable characters other than the blank. This host ignores the unnamed arguments: pass 0.
KMLIB_API int parse_interface(const char* name, int, int, struct kmlib_ifd_info* parsed, int, int);

struct interface_info;

/// The type that has the name's prefix, or null.
KMLIB_API const struct interface_info* interface_info_by_pfx_match(const char* name, int);

/// A type's index, below KMHOST_IFTYPE_COUNT.
KMLIB_API uint32_t interface_info_index(const struct interface_info* type);

/// For each type, the mask of the types related to it. A word that is 0 may yet lack the type's own bit.
KMLIB_API extern uint64_t (*const interface_mask_table)[KMHOST_IFTYPE_MASK_WORDS];

KMLIB_END_DECLS
