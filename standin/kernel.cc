#include <fcntl.h>
#include <kmchan/bulk.h>
#include <kmchan/options.h>
#include <kmchan/sockaddr.h>
#include <kmstandin/kernel.h>
#include <kmstandin/standin.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <utility>

#include "channel/framing.h"
#include "services.h"

namespace kmstandin {
namespace {

constexpr size_t kRequestsKept = 4096;

/// The size of the value with which one of the routing socket's options is set; 0 if it cannot be.
size_t settable_size(int option) {
  switch (option) {
    case ROUTE_SENDER_ID: return sizeof(uint8_t);
    case ROUTE_LR_ID: return sizeof(uint16_t);
    case ROUTE_ASYNC_MODE:
    case ROUTE_SLAVE_MODE:
    case ROUTE_MASTER_MODE:
    case ROUTE_LOCAL_SLAVE_MODE:
    case ROUTE_SYNC_SND_MIN_ELAPSE:
    case ROUTE_ASYNC_RCV_MIN_ELAPSE:
    case ROUTE_SYNC_MODE: return sizeof(uint32_t);
    case ROUTE_LISTEN_BITS: return sizeof(ListenWords);
    case ROUTE_LISTEN_SUBTYPES: return KMLIB_SUBTYPE_BLOCK_SIZE;
    case ROUTE_FILTERS: return sizeof(ListenWords) + KMLIB_FILTER_BLOCK_SIZE;
    default: return 0;
  }
}

/// Whether a socket that has set `set` hears the notifications of `type`.
bool hears(const ListenWords& set, uint8_t type) {
  return std::ranges::any_of(listen_words_of(type), [&](const ListenWords& needed) {
    return (set.word0 & needed.word0) == needed.word0 && (set.word1 & needed.word1) == needed.word1;
  });
}

// Without a size the caller has no room and is told nothing, as a kernel takes it: a null `size` is not a fault.
int copy_variable(const Blob& content, void* value, size_t* size) {
  if (value != nullptr && (size == nullptr || *size < content.size())) return -KMLIB_ENOMEM;
  if (value != nullptr) std::ranges::copy(content, static_cast<uint8_t*>(value));
  if (size != nullptr) *size = content.size();
  return 0;
}

// The host layer has room for one kernel.
const Kernel* attached_kernel = nullptr;

// Where the search for the next socket's number starts, for every kernel of the process. Touched only with the kernel
// held, and there is one kernel at a time.
int next_descriptor = 0;

/// A new event counter, at a number that no socket of this process has had: numbers only go up, so that a handle kept
/// past the end of its socket, even across kernels, names no other socket. Only once they reach the process's limit of
/// descriptors do they start again from the lowest free one.
int new_descriptor() {
  const int counter = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (counter < 0) return -1;
  int fd = fcntl(counter, F_DUPFD_CLOEXEC, next_descriptor);
  if (fd < 0) fd = fcntl(counter, F_DUPFD_CLOEXEC, 0);
  ::close(counter);
  if (fd >= 0) next_descriptor = fd + 1;
  return fd;
}

std::unique_ptr<Kernel>& started_kernel() {
  static std::unique_ptr<Kernel> kernel;
  return kernel;
}

}  // namespace

// Turns a member function into the plain one that the host layer calls, which runs with the kernel held.
template <auto Method, class... Arguments>
auto Kernel::locked(void* kernel, Arguments... arguments) {
  Kernel& self = *static_cast<Kernel*>(kernel);
  const std::scoped_lock lock(self.mutex_);
  return (self.*Method)(arguments...);
}

Kernel::Kernel()
    : calls_{this,
             locked<&Kernel::open_socket>,
             locked<&Kernel::close_socket>,
             locked<&Kernel::control>,
             locked<&Kernel::receive>,
             locked<&Kernel::write>,
             locked<&Kernel::get_option>,
             locked<&Kernel::set_option>,
             locked<&Kernel::get_name>,
             locked<&Kernel::read_variable>,
             locked<&Kernel::read_named_variable>} {
  if (attached_kernel != nullptr) {
    throw std::logic_error(
        "kmstandin::Kernel: a stand-in kernel is already attached to the host layer, which has room for one: destroy "
        "it first (kmstandin_stop() destroys the one that kmstandin_start() made)");
  }
  set_default_option(ROUTE_OPTION_LEVEL, ROUTE_VERSION_INFO, blob_of(kmlib_msg_versions));
  set_default_option(ROUTE_OPTION_LEVEL, ROUTE_LISTEN_SUBTYPES, Blob(KMLIB_SUBTYPE_BLOCK_SIZE));
  set_default_option(ROUTE_OPTION_LEVEL, ROUTE_BULKW_INFO, blob_of(kmlib_bulkw_info{}));
  set_default_option(KMHOST_SOL_SOCKET, KMHOST_SO_SNDBUF, blob_of(kDefaultSendBuffer));
  set_default_option(KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, blob_of(kDefaultReceiveBuffer));
  add_services(*this);
  kmhost_attach_kernel(&calls_);
  attached_kernel = this;
}

Kernel::~Kernel() {
  kmhost_attach_kernel(nullptr);
  attached_kernel = nullptr;
  for (const auto& [fd, socket] : sockets_) ::close(fd);
}

// Each call that a test makes holds the kernel, as the host layer's do.

std::vector<Message> Kernel::take_requests() {
  const std::scoped_lock lock(mutex_);
  const std::deque<Message> taken = std::exchange(requests_, {});
  return {taken.begin(), taken.end()};
}

size_t Kernel::writes() const {
  const std::scoped_lock lock(mutex_);
  return writes_;
}

std::optional<Blob> Kernel::option(int fd, int level, int number) const {
  const std::scoped_lock lock(mutex_);
  const Socket* socket = socket_of(fd);
  if (socket == nullptr) return std::nullopt;
  const auto found = socket->options.find({level, number});
  return found != socket->options.end() ? found->second : Blob();
}

std::optional<size_t> Kernel::queued(int fd) const {
  const std::optional<kmstandin_counts> counted = counts(fd);
  return counted ? std::optional(counted->queued) : std::nullopt;
}

std::optional<size_t> Kernel::dropped(int fd) const {
  const std::optional<kmstandin_counts> counted = counts(fd);
  return counted ? std::optional(counted->dropped) : std::nullopt;
}

std::optional<kmstandin_counts> Kernel::counts(int fd) const {
  const std::scoped_lock lock(mutex_);
  const Socket* socket = socket_of(fd);
  if (socket == nullptr) return std::nullopt;
  return kmstandin_counts{socket->queue.size(), socket->queued_bytes, socket->dropped, socket->dropped_bytes};
}

void Kernel::script(Answer answer) {
  const std::scoped_lock lock(mutex_);
  script_.push_back(std::move(answer));
}

void Kernel::fail(Call call, int error, int skip) {
  const std::scoped_lock lock(mutex_);
  failures_[call] = {error, skip};
}

void Kernel::misreport_write(size_t count) {
  const std::scoped_lock lock(mutex_);
  misreported_count_ = count;
}

void Kernel::serve(uint8_t type, Service service) {
  const std::scoped_lock lock(mutex_);
  services_[type] = std::move(service);
}

void Kernel::set_default_option(int level, int number, Blob value) {
  const std::scoped_lock lock(mutex_);
  default_options_[{level, number}] = std::move(value);
}

void Kernel::set_variable(const std::string& name, Blob value) {
  const std::scoped_lock lock(mutex_);
  named_variables_[name] = std::move(value);
}

void Kernel::set_variable(const std::vector<int>& name, std::function<Blob()> value) {
  const std::scoped_lock lock(mutex_);
  variables_[name] = std::move(value);
}

void Kernel::watch(Watcher watcher) {
  const std::scoped_lock lock(mutex_);
  watcher_ = std::move(watcher);
}

Service Kernel::service(uint8_t type) const {
  const std::scoped_lock lock(mutex_);
  const auto found = services_.find(type);
  return found != services_.end() ? found->second : Service();
}

// The descriptor is an event counter that is non-zero exactly while the queue holds something.
int Kernel::inject(int fd, const Message& message) {
  const std::scoped_lock lock(mutex_);
  Socket* socket = socket_of(fd);
  if (socket == nullptr) return KMLIB_EBADF;
  const size_t size = message.bytes().size();
  if (socket->queued_bytes + size > buffer_size(*socket, KMHOST_SO_RCVBUF)) {
    ++socket->dropped;
    socket->dropped_bytes += size;
    return KMLIB_ENOBUFS;
  }
  if (socket->queue.empty()) eventfd_write(fd, 1);
  socket->queue.push_back(message);
  socket->queued_bytes += size;
  return 0;
}

int Kernel::notify(int fd, const Message& message) {
  const std::scoped_lock lock(mutex_);
  Socket* socket = socket_of(fd);
  if (socket == nullptr) return KMLIB_EBADF;
  // Each message of a piece takes a number of the stream, frames too, although only a native message is given it.
  const uint32_t first = socket->next_notification;
  socket->next_notification += static_cast<uint32_t>(message.count());
  return inject(fd, message.numbered(first, 1));
}

void Kernel::notify(const Message& message) {
  const std::scoped_lock lock(mutex_);
  const uint8_t type = message.header().rtsh_type;
  for (const auto& [fd, socket] : sockets_) {
    if (hears(socket.listen_bits, type)) notify(fd, message);
  }
}

size_t Kernel::buffer_size(const Socket& socket, int number) const {
  const std::pair option{KMHOST_SOL_SOCKET, number};
  const auto set = socket.options.find(option);
  const Blob& value = set != socket.options.end() ? set->second : default_options_.at(option);
  int32_t size = 0;
  std::memcpy(&size, value.data(), std::min(sizeof size, value.size()));
  return static_cast<size_t>(std::max(size, 0));
}

Kernel::Socket* Kernel::socket_of(int fd) {
  const auto found = sockets_.find(fd);
  return found != sockets_.end() ? &found->second : nullptr;
}

const Kernel::Socket* Kernel::socket_of(int fd) const { return const_cast<Kernel*>(this)->socket_of(fd); }

// A call with `fd` that this lets go ahead finds its socket open, even if the watcher has closed one.
int Kernel::failure_of(Call call, std::optional<int> fd, bool peek) {
  const auto closed = [&] { return fd && socket_of(*fd) == nullptr; };
  if (closed()) return KMLIB_EBADF;
  if (watcher_) {
    if (const int error = watcher_({call, fd.value_or(-1), peek})) return error;
    if (closed()) return KMLIB_EBADF;
  }
  const auto planned = failures_.find(call);
  if (planned == failures_.end() || planned->second.skip-- > 0) return 0;
  return failures_.extract(planned).mapped().error;
}

int Kernel::open_socket(int family, int /*type*/, int /*protocol*/) {
  if (const int error = failure_of(Call::kSocket)) return -error;
  const int fd = new_descriptor();
  if (fd < 0) return -KMLIB_EMFILE;
  sockets_[fd].family = static_cast<uint8_t>(family);
  return fd;
}

int Kernel::close_socket(int fd) { return sockets_.erase(fd) != 0 ? ::close(fd) : -KMLIB_EBADF; }

// Every socket is non-blocking and closed on exec from the start.
int Kernel::control(int fd, int /*command*/, int /*value*/) { return -failure_of(Call::kFcntl, fd); }

// A read that faults leaves the message queued.
ssize_t Kernel::receive(int fd, void* buffer, size_t size, int flags) {
  if (const int error = failure_of(Call::kRead, fd, (flags & KMHOST_MSG_PEEK) != 0)) return -error;
  Socket& socket = sockets_.at(fd);
  if (socket.queue.empty()) return -KMLIB_EAGAIN;
  const std::span<const uint8_t> message = socket.queue.front().bytes();
  // What does not fit the buffer is lost with the message.
  const size_t length = message.size();
  const size_t count = std::min(size, length);
  if (buffer == nullptr && count > 0) return -KMLIB_EFAULT;
  std::ranges::copy(message.first(count), static_cast<uint8_t*>(buffer));
  if ((flags & KMHOST_MSG_PEEK) == 0) {
    socket.queued_bytes -= length;
    socket.queue.pop_front();
  }
  if (eventfd_t signalled = 0; socket.queue.empty()) eventfd_read(fd, &signalled);
  return static_cast<ssize_t>((flags & KMHOST_MSG_TRUNC) != 0 ? length : count);
}

// A write that faults changes nothing, so the record of where the last write stopped stays. One that the kernel
// fails, as planned or as too long, is the last write, so what an earlier one stopped at no longer holds.
//
// A write is one datagram, taken whole or not at all: one longer than the socket's send buffer, as it was last set, is
// refused before any of its frames is looked at, so that none of them is kept, answered or counted.
ssize_t Kernel::write(int fd, const void* buffer, size_t size) {
  int failure = failure_of(Call::kWrite, fd);
  if (failure == 0 && buffer == nullptr && size > 0) return -KMLIB_EFAULT;
  if (Socket* socket = socket_of(fd)) {
    socket->options.erase({ROUTE_OPTION_LEVEL, ROUTE_BULKW_INFO});
    if (failure == 0 && size > buffer_size(*socket, KMHOST_SO_SNDBUF)) failure = KMLIB_EMSGSIZE;
  }
  if (failure != 0) return -failure;
  ++writes_;
  // Taken before any request is handled, as a service may close the socket.
  const bool bulk = *option(fd, ROUTE_OPTION_LEVEL, ROUTE_SYNC_MODE) == blob_of<uint32_t>(RTS_SYNC_BULK_ENABLE);
  const Blob sender_option = *option(fd, ROUTE_OPTION_LEVEL, ROUTE_SENDER_ID);
  const uint32_t sender = sender_option.empty() ? 0 : sender_option.front();
  kmchan::ByteView rest(buffer, size);
  for (uint32_t index = 0; !rest.empty(); ++index) {
    kmchan::ByteView message = bulk ? kmchan::first_message(rest, kmchan::is_frame(rest)) : rest;
    if (message.empty()) message = rest;
    if (const int error = handle_request(fd, sender, Message({message.data(), message.size()}))) {
      const kmlib_bulkw_info stop{static_cast<uint32_t>(error), index};
      if (Socket* socket = socket_of(fd)) socket->options[{ROUTE_OPTION_LEVEL, ROUTE_BULKW_INFO}] = blob_of(stop);
      return -error;
    }
    rest = rest.sub(message.size());
  }
  return static_cast<ssize_t>(std::exchange(misreported_count_, std::nullopt).value_or(size));
}

// The replies to a socket that the service has closed are dropped, in inject().
int Kernel::handle_request(int fd, uint32_t sender, const Message& request) {
  if (requests_.size() == kRequestsKept) requests_.pop_front();
  requests_.push_back(request);

  Answer answer;
  if (!script_.empty()) {
    answer = std::move(script_.front());
    script_.pop_front();
  } else if (!request.is_well_formed()) {
    answer.error = KMLIB_EINVAL;
  } else if (const auto service = services_.find(request.header().rtsh_type); service != services_.end()) {
    answer = service->second(request);
  }
  for (const Message& reply : answer.replies) inject(fd, reply.numbered(request.header().rtsh_seq));
  for (const Message& notification : answer.notifications) notify(notification.sent_by(sender));
  return answer.error;
}

int Kernel::get_option(int fd, int level, int number, void* value, uint32_t* size) {
  if (const int error = failure_of(Call::kGetOption, fd)) return -error;
  if (size == nullptr) return -KMLIB_EFAULT;
  const bool next_number = level == ROUTE_OPTION_LEVEL && number == ROUTE_ASYNC_SEQ;
  Blob content = next_number ? blob_of(sockets_.at(fd).next_notification) : *option(fd, level, number);
  if (content.empty()) {
    const auto preset = default_options_.find({level, number});
    if (preset == default_options_.end()) return -KMLIB_ENOPROTOOPT;
    content = preset->second;
  }
  const uint32_t count = std::min(*size, static_cast<uint32_t>(content.size()));
  if (value == nullptr && count > 0) return -KMLIB_EFAULT;
  std::copy_n(content.begin(), count, static_cast<uint8_t*>(value));
  *size = count;
  return 0;
}

int Kernel::set_option(int fd, int level, int number, const void* value, uint32_t size) {
  if (const int error = failure_of(Call::kSetOption, fd)) return -error;
  Socket& socket = sockets_.at(fd);
  const bool buffer = level == KMHOST_SOL_SOCKET && (number == KMHOST_SO_SNDBUF || number == KMHOST_SO_RCVBUF);
  if (level == ROUTE_OPTION_LEVEL && settable_size(number) == 0) return -KMLIB_ENOPROTOOPT;
  // As a kernel, this checks the size before it reads the value.
  const size_t needed = level == ROUTE_OPTION_LEVEL ? settable_size(number) : buffer ? sizeof(int32_t) : size;
  if (size != needed) return -KMLIB_EINVAL;
  if (value == nullptr && size > 0) return -KMLIB_EFAULT;
  if (level == ROUTE_OPTION_LEVEL && (number == ROUTE_LISTEN_BITS || number == ROUTE_FILTERS)) {
    std::memcpy(&socket.listen_bits, value, sizeof socket.listen_bits);
  }
  if (buffer) {
    // A buffer holds at least a byte.
    int32_t buffer_size = 0;
    std::memcpy(&buffer_size, value, sizeof buffer_size);
    if (buffer_size < 1) return -KMLIB_EINVAL;
  }
  const kmchan::ByteView bytes(value, size);
  socket.options[{level, number}].assign(bytes.begin(), bytes.end());
  return 0;
}

int Kernel::get_name(int fd, void* address, uint32_t* size) {
  if (const int error = failure_of(Call::kGetName, fd)) return -error;
  if (size == nullptr) return -KMLIB_EFAULT;
  const kmlib_sockaddr unbound{sizeof unbound, sockets_.at(fd).family};
  const uint32_t count = std::min<uint32_t>(*size, sizeof unbound);
  if (address == nullptr && count > 0) return -KMLIB_EFAULT;
  std::copy_n(reinterpret_cast<const uint8_t*>(&unbound), count, static_cast<uint8_t*>(address));
  *size = count;
  return 0;
}

int Kernel::read_variable(const int* name, unsigned name_count, void* value, size_t* size) {
  if (const int error = failure_of(Call::kSysctl)) return -error;
  if (name == nullptr && name_count > 0) return -KMLIB_EFAULT;
  const auto found = variables_.find({name, name + name_count});
  return found != variables_.end() ? copy_variable(found->second(), value, size) : -KMLIB_ENOENT;
}

int Kernel::read_named_variable(const char* name, void* value, size_t* size) {
  if (const int error = failure_of(Call::kSysctl)) return -error;
  if (name == nullptr) return -KMLIB_EFAULT;
  const auto found = named_variables_.find(name);
  return found != named_variables_.end() ? copy_variable(found->second, value, size) : -KMLIB_ENOENT;
}

}  // namespace kmstandin

void kmstandin_start() {
  kmstandin_stop();
  kmstandin::started_kernel() = std::make_unique<kmstandin::Kernel>();
}

void kmstandin_stop() { kmstandin::started_kernel().reset(); }

int kmstandin_socket_counts(int fd, kmstandin_counts* counts) {
  if (kmstandin::attached_kernel == nullptr) return KMLIB_ENXIO;
  if (counts == nullptr) return KMLIB_EFAULT;
  const std::optional<kmstandin_counts> counted = kmstandin::attached_kernel->counts(fd);
  if (!counted) return KMLIB_EBADF;
  *counts = *counted;
  return 0;
}
