// How the host layer's calls fail.
#pragma once

#include <kmhost/errors.h>

#include <cerrno>

namespace kmhost {

inline int fail(int router_error) {
  errno = router_error;
  return -1;
}

/// Fails with the router's number for the error that a call of this machine has just left in `errno`.
int fail_as_router();

}  // namespace kmhost
