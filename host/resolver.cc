#include <kmhost/attach.h>
#include <kmhost/resolver.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

const kmhost_resolver* attached_resolver = nullptr;

int copy_name(const char* found, char* name, size_t size) {
  if (found == nullptr) return -1;
  std::snprintf(name, size, "%s", found);
  return 0;
}

}  // namespace

void kmhost_attach_resolver(const kmhost_resolver* resolver) { attached_resolver = resolver; }

int kmhost_gethostbyaddr(const uint8_t* address, char* name, size_t size) {
  if (attached_resolver != nullptr) return copy_name(attached_resolver->name_of(address), name, size);
  sockaddr_in local{.sin_family = AF_INET};
  std::memcpy(&local.sin_addr, address, sizeof local.sin_addr);
  char found[NI_MAXHOST];
  const int error =
      getnameinfo(reinterpret_cast<sockaddr*>(&local), sizeof local, found, sizeof found, nullptr, 0, NI_NAMEREQD);
  return copy_name(error == 0 ? found : nullptr, name, size);
}

int kmhost_gethostname(char* name, size_t size) {
  return attached_resolver != nullptr ? copy_name(attached_resolver->own_name, name, size) : gethostname(name, size);
}
