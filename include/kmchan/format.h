/// @file
/// Messages as text, for traces.
///
/// A message is what the channel delivers: the decoded record if its object type has a body in `rts_msg`, and otherwise
/// a native message of `rtsh_msglen` bytes. Nothing in its memory tells the two apart, so do not pass an undecoded
/// frame, nor a native message that claims a type with a body. Whatever its content, nothing outside it is read.
///
/// Some texts are kept per process: use the formatter from one thread at a time.
#pragma once

#include <kmchan/handle.h>
#include <kmchan/idl/firewall_bind.h>
#include <kmchan/names.h>
#include <kmchan/sockaddr.h>
#include <stdio.h>

KMLIB_BEGIN_DECLS

struct ifdev_msg;
struct kmlib_rts_stat_msg;

/// Formatting flags.
#define KMLIB_FORMAT_BRIEF 0x1
#define KMLIB_FORMAT_DETAIL 0x2   ///< if it stands alone, interface state is shown with its object
#define KMLIB_FORMAT_NUMERIC 0x4  ///< no host names are looked up, so nothing blocks

/// The buffers that the calls without a size argument need.
#define KMLIB_FORMAT_BRIEF_SIZE 128
#define KMLIB_FORMAT_FULL_SIZE 2048
#define KMLIB_FORMAT_ADDRESS_SIZE 257

/// The styles of kmlib_format_prefix().
#define KMLIB_PREFIX_NATURAL 0
#define KMLIB_PREFIX_HEXADECIMAL 2

/// Formats a message as a line: sender, flags, object type, operation, and what the type has to say. Returns 0, or -1
/// after a warning if the line and its NUL need more than `size` bytes; the buffer then holds as much as fits. A size
/// of 0 or less, or a null buffer or message, is -1 and touches nothing.
KMLIB_API int kmlib_format_output(struct kmlib_cookie* handle, char* buffer, int size, uint32_t flags,
                                  const void* message);

/// The same into KMLIB_FORMAT_BRIEF_SIZE bytes.
KMLIB_API int kmlib_format_brief_output(struct kmlib_cookie* handle, char* buffer, const void* message);

/// Writes the line to `stream`, or an error line if it needs more than KMLIB_FORMAT_FULL_SIZE bytes, and flushes.
KMLIB_API void kmlib_print_msg_to_file(struct kmlib_cookie* handle, FILE* stream, uint32_t flags, const void* message);

/// Dump routing-socket statistics as a table, and a physical interface field by field, into KMLIB_FORMAT_FULL_SIZE
/// bytes. They return 0 or -1 as kmlib_format_output() does. Statistics with nothing to show leave the buffer alone.
KMLIB_API int kmlib_rtsm_format_full_output(struct kmlib_cookie* handle, char* buffer,
                                            const struct kmlib_rts_stat_msg* message);
KMLIB_API int kmlib_ifdm_format_full_output(struct kmlib_cookie* handle, char* buffer, uint32_t flags,
                                            const struct ifdev_msg* message);

/// The titles of a line's first four columns.
KMLIB_API char* kmlib_brief_output_header(void);

/// Appends at `*position`, and takes the text's whole length from `*remaining`. If that goes below 0, `*position`
/// becomes null, and later calls do nothing.
KMLIB_API void kmlib_fill_format_buf(char** position, int* remaining, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// Appends the filters and policers that are bound to an interface, as kmlib_fill_format_buf() appends. Does nothing
/// if an argument is null.
KMLIB_API void kmlib_format_dfw_info(const struct dfw_apply_info* bindings, char** position, int* remaining);

/// The name of the address family in the low byte.
KMLIB_API const char* kmlib_format_af(uint32_t family);

/// Writes a socket address into KMLIB_FORMAT_ADDRESS_SIZE bytes and returns them; a null address or a `length` of 0
/// gives an empty text. It reads no more than `length` bytes, nor more than the address's length byte says: a caller
/// that holds fewer bytes than that, as of a raw address in a received record, passes how many. An IPv4 address is
/// looked up unless the low byte of `numeric` is set.
KMLIB_API char* kmlib_format_sockaddr(char* text, const struct kmlib_sockaddr* address, uint32_t length,
                                      uint32_t numeric);

/// Writes the text of a prefix of `plen` bits into `size` bytes, cut to what fits with its NUL, and returns `text`; a
/// null `text` or a `size` of 0 is returned as it is. A null `addr` or a `plen` of 0 gives an empty text. Only the low
/// bytes of `family` and `style` count.
///
/// In KMLIB_PREFIX_NATURAL, a KMLIB_AF_INET or KMLIB_AF_INET6 prefix is its whole address alone, with no length
/// ("10.0.0.0" for 8 bits), while `plen` is at most the address's 32 or 128 bits. Past that, the key holds a group and
/// then a source, and the text is the two addresses joined by a comma, with no space ("232.1.1.1,10.0.0.1"). A
/// KMLIB_AF_MPLS key of 20 bits or more is its label, with "(S=0)" or "(S=1)" after it for 40 and 56 bits; for 32 bits
/// it is the number in the key's first word, in host order.
///
/// The keys of KMLIB_AF_VPLS, KMLIB_AF_SATELLITE_VPLS, KMLIB_AF_ETHERNET_SWITCHING, KMLIB_AF_VMEMBERS,
/// KMLIB_AF_FC_FMEMBERS, KMLIB_AF_MSTI, KMLIB_AF_FIBRE_CHANNEL, the two fabric families and the two DHCP-snooping
/// families have forms of their own, in every style. Any other key, an IP or MPLS one in another style than
/// KMLIB_PREFIX_NATURAL, and an MPLS one of fewer than 20 bits, is the bytes that hold `plen` bits, then "/" and
/// `plen`: in KMLIB_PREFIX_HEXADECIMAL "0x" and two hexadecimal digits a byte ("0x0a/8"), in any other style the bytes
/// in decimal joined by dots ("10.11/12").
///
/// `addr` must hold a whole key of its family (all four bytes of an IPv4 address, say) and at least `plen` bits.
KMLIB_API char* kmlib_format_prefix(char* text, uint32_t size, const void* addr, uint32_t plen, uint32_t family,
                                    uint32_t style);

KMLIB_END_DECLS
