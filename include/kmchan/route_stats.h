/// @file
/// The statistics of one route.
///
/// On a handle that hears notifications, a native notification that comes after the request and carries its number, as
/// the second of two that the kernel sends while it answers does (see <kmchan/io.h>), is taken for the answer only if
/// it is of the answer's object type; one of another type, and one queued before the request, is kept for the event
/// processing.
#pragma once

#include <kmchan/io.h>
#include <sys/time.h>

KMLIB_BEGIN_DECLS

/// KMLIB_TYPE_RTSTATS. The prefix follows in whole words, and after it, in a reply, a `struct kmlib_rtstats`.
struct kmlib_rtstats_msg {
  struct kmlib_native_hdr hdr;  ///< `rtsh_tag` is the caller's `field23`
  uint16_t reserved1;
  uint16_t rtst_field26;
  uint8_t rtst_field28;
  uint8_t rtst_field29;  ///< 1 in requests
  uint8_t reserved2[4];
  uint16_t rtst_plen;  ///< length of the prefix in bits
  uint32_t rtst_field36;
  uint32_t reserved3;
  uint8_t rtst_valid;  ///< not 0 if the statistics are there
  uint8_t rtst_field45;
  uint8_t reserved4[6];
};
KMLIB_ASSERT_OFFSET(kmlib_rtstats_msg, rtst_plen, 34);
KMLIB_ASSERT_OFFSET(kmlib_rtstats_msg, rtst_valid, 44);
KMLIB_ASSERT_SIZE(kmlib_rtstats_msg, 52);

/// The kernel's counters, which the library only carries.
struct kmlib_rtstats {
  uint32_t words[10];
};
KMLIB_ASSERT_SIZE(kmlib_rtstats, 40);

/// Asks for the statistics of a prefix and waits for them, without limit if `timeout` is null. `*stats` is written only
/// on success. Returns 0; KMLIB_EINVAL for a null handle, `prefix` or `stats`; KMLIB_ENOMEM; KMLIB_EAGAIN if the time
/// ran out; KMLIB_ENOENT for a reply that holds no statistics; or the error of the write, the wait (KMLIB_EINVAL for a
/// negative timeout) or the read (see <kmchan/io.h>). The wait goes on past what comes before the reply: a native
/// answer to an earlier request, which the sequence check reports, and on a handle that hears notifications a
/// notification, which is kept; on a plain handle a frame there is the reply, damaged, and ends the wait with
/// KMLIB_EINVAL. A look or a read that fails takes nothing: the wait looks again, on a plain handle too, and does so
/// while anything is queued even once the time has run out, so that a reply that has come is taken however late in the
/// wait a look at it failed. A reply that has not come when the time runs out is owed as a late answer (see
/// <kmchan/io.h>): wherever the library meets it, on any handle, it is dropped after the report "dropped the answer of
/// type %u to request %u, which came after its call gave up", at the error level, so that no later call takes it for
/// its answer and the process goes on under the default reporter. It is forgotten, with the report "forgot the answer
/// of type %u to request %u, which has not come", as the handle writes the 65th request after this one, or once 16
/// later late answers are owed besides it. A negative timeout waits not at all: a reply that has come is taken off, and
/// one that has not is owed late as above.
KMLIB_API int kmlib_rtstats_get(struct kmlib_cookie* handle, uint8_t field23, uint16_t field26, uint8_t field28,
                                uint32_t field36, uint16_t plen, const uint8_t* prefix, struct kmlib_rtstats* stats,
                                const struct timeval* timeout);

KMLIB_END_DECLS
