// Link-level addresses in their native form, as sockaddr_idl_split_dl() and sockaddr_idl_build_dl() see them.
#pragma once

#include <kmchan/sockaddr.h>

namespace kmchan::codec {

/// Whether `native` is a link-level address that holds all that its kind of information record needs.
bool is_whole_link_address(const kmlib_sockaddr& native);

}  // namespace kmchan::codec
