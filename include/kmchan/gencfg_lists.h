/// @file
/// The peers and dependencies of a generic configuration object: filling them in a request, and reading the peers of a
/// message.
///
/// The calls that fill return 0, or -1 for a null pointer and the reasons given with each. Having no handle, they
/// report through the default reporter.
#pragma once

#include <kmchan/gencfg.h>

KMLIB_BEGIN_DECLS

#define KMLIB_GENCFG_MAX_PEERS 64

/// A peer's index is its slot under KMLIB_GENCFG_PEER_SLOT alone, and `slot * KMLIB_GENCFG_SUBUNITS + sub-unit` under
/// KMLIB_GENCFG_PEER_SUBUNIT.
///
/// A peer mask has five bits for each slot, six slots to a word from bit 0 up: the whole slot, then sub-units 0 to 3.
/// Sub-units 4 to 7 share the bits that follow, and so cannot be told from the next slot's; 6 and 7 of a word's last
/// slot have no bit.
#define KMLIB_GENCFG_SLOTS 48
#define KMLIB_GENCFG_SUBUNITS 8

/// An index from this one on names no slot: it yields a mask entry, but sets no bit.
#define KMLIB_GENCFG_PEER_NO_SLOT 65532

typedef struct gencfg_peerinfo kmlib_gencfg_peerinfo;

/// Give the request an empty list with room for `capacity` peers, at most KMLIB_GENCFG_MAX_PEERS: from the heap, or in
/// the caller's `size` bytes.
KMLIB_API int kmlib_gencfg_create_peerinfo(struct kmlib_gencfg_req* req, uint32_t capacity);
KMLIB_API int kmlib_gencfg_add_peerinfo_storage(struct kmlib_gencfg_req* req, uint32_t capacity, void* buffer,
                                                uint32_t size);

/// Frees the request's list, and leaves it without peers. It frees a list handed to kmlib_gencfg_add_peerinfo_storage()
/// as well, so do not call it for a buffer of your own: clear `peers` and `peer_count` yourself.
KMLIB_API void kmlib_gencfg_delete_peerinfo(struct kmlib_gencfg_req* req);

/// Adds a peer given by its type and a GENCFG_PEER_INDEX_DEFAULT or GENCFG_PEER_INDEX_IFD index; one list cannot mix
/// the two. Set the request's major type first: firewall, VBF and service-PIC subscriber objects collect default
/// indexes in one mask entry, which takes the type of the latest peer, and so do KMLIB_GENCFG_MAJOR_GENERIC2 objects
/// while the kernel variable "kern.gencfg_cfg2_peermask" is 1.
///
/// A peer of both types sets its slot's bit and its sub-unit's, if that has one in the word.
///
/// Fails, and changes nothing, for a peer that has no bit in the mask, and for a full list even if the peer would only
/// have joined a mask.
KMLIB_API int kmlib_gencfg_add_peerinfo(struct kmlib_gencfg_req* req, const kmlib_gencfg_peerinfo* peer);

/// 1 if the request's first mask entry holds the peer, else 0. `type` is exactly one of KMLIB_GENCFG_PEER_*. Only the
/// first `peer_count` entries are searched, not `peer_capacity` of them: a get copies back the count of the reply's
/// peers and leaves the capacity of the list that the request had before, so that only the count describes them.
KMLIB_API int kmlib_gencfg_is_peer_present_in_peerinfo(const struct kmlib_gencfg_req* req, uint8_t type,
                                                       uint16_t index);

/// The eight words of the message's first mask entry, which stay the message's; null if it has none.
KMLIB_API const uint32_t* kmlib_gencfg_get_peer_info(const struct gencfg_msg* message);

/// The index of a slot or sub-unit if its bit is set in the eight `words`, else -1.
KMLIB_API int kmlib_gencfg_get_peer_index_from_peer_mask(const uint32_t* words, uint8_t type, uint32_t slot,
                                                         uint32_t subunit);

/// The index of the message's peer at `position`; of a mask, the first that it holds, slot by slot and in each slot
/// from sub-unit 0 to 7, so that a bit that two slots share is read as a sub-unit of the first (bit 7 of word 0 is
/// index 6, not 9). -1 if there is none.
KMLIB_API int kmlib_gencfg_get_peer_index(const struct gencfg_msg* message, uint32_t position);

/// 0 if the lists are equally long and hold nothing but masks, pairwise equal; else 1.
KMLIB_API int kmlib_gencfg_peer_info_compare(const kmlib_gencfg_peerinfo* first, uint32_t first_count,
                                             const kmlib_gencfg_peerinfo* second, uint32_t second_count);

#define KMLIB_GENCFG_MAX_DEPENDS 72
#define KMLIB_GENCFG_DEPEND_FIELD2_LIMIT 55

/// The storage of a request's dependencies.
struct kmlib_gencfg_depinfo {
  struct gencfg_depinfo entries[KMLIB_GENCFG_MAX_DEPENDS];
  uint16_t data_used;
  uint8_t data[6462];  ///< the entries' data, each filled up to a multiple of 4
};

/// 8,192 on the router, and more where pointers are wider.
#define KMLIB_GENCFG_DEPEND_SIZE sizeof(struct kmlib_gencfg_depinfo)
KMLIB_STATIC_ASSERT(sizeof(void*) != 4 || KMLIB_GENCFG_DEPEND_SIZE == 8192);

/// Give the request empty storage and set KMLIB_GENCFG_FLAG_DEPINFO: from the heap, or in the caller's buffer of at
/// least KMLIB_GENCFG_DEPEND_SIZE bytes, aligned for that struct.
KMLIB_API int kmlib_gencfg_create_depend(struct kmlib_gencfg_req* req);
KMLIB_API int kmlib_gencfg_add_depend_storage(struct kmlib_gencfg_req* req, void* buffer, uint32_t size);

/// Frees the request's storage, and leaves it without dependencies. The flag stays set. It frees storage handed to
/// kmlib_gencfg_add_depend_storage() as well, so do not call it for a buffer of your own: clear `depinfo` and
/// `depinfo_count` yourself.
KMLIB_API void kmlib_gencfg_delete_depend(struct kmlib_gencfg_req* req);

/// Adds a dependency with a copy of `data`. The library only stores the other arguments, in the members of their names.
/// Fails unless `field2` is below KMLIB_GENCFG_DEPEND_FIELD2_LIMIT, for empty data, and for storage that is missing or
/// full.
KMLIB_API int kmlib_gencfg_add_depinfo(struct kmlib_gencfg_req* req, uint8_t field2, uint16_t field3, uint16_t field4,
                                       uint16_t data_len, const void* data, uint8_t field1);

KMLIB_END_DECLS
