// The services with which a kernel starts, and what they are made of.
#pragma once

#include <kmstandin/kernel.h>

namespace kmstandin {

void add_services(Kernel& kernel);

// One for each file of this directory.

void add_gencfg_services(Kernel& kernel);
void add_interface_services(Kernel& kernel);
void add_next_hop_services(Kernel& kernel);
void add_route_services(Kernel& kernel);

template <class T>
Blob blob_of(const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  return {bytes, bytes + sizeof value};
}

/// A service that hands the body record of each request to a member function, and refuses native messages.
template <class State, class T>
Service framed_service(std::shared_ptr<State> state, Answer (State::*serve)(const T&)) {
  return [state = std::move(state), serve](const Message& request) {
    return request.is_frame() ? ((*state).*serve)(request.as<T>()) : Answer{.error = KMLIB_EINVAL};
  };
}

/// For native services that keep nothing: answers the operations that read a reply with the request itself.
Answer echo(const Message& request);

}  // namespace kmstandin
