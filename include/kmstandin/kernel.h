/// @file
/// The stand-in kernel, for tests that want to see its requests, script its answers and make it fail.
///
/// It handles a request inside the write: the reply is queued before that returns, and a refusal is its error.
///
/// Like a kernel, it serves every handle of the process from any thread, so handles used in different threads never
/// race in it (a handle itself still belongs to one thread at a time, as the library says). Each call that reaches it
/// through the host layer, and each call below, is done whole before another thread's begins: a request's replies and
/// notifications are all queued before any other thread sees the kernel again. So a test may call any of these while
/// other threads are inside the library on their handles. Services and variables run inside the call that needs them,
/// on its thread and with the kernel held. They may call the kernel back (notify, say, or close a socket through the
/// library), but must not wait for another thread that uses the kernel, as it would wait for them in turn. Construct
/// the kernel before the threads that use it start, and destroy it after they have stopped.
///
/// A socket's queue holds no more bytes of messages than its receive buffer, the value that the socket reads for
/// KMHOST_SO_RCVBUF: what does not fit is dropped, and counted in dropped() and counts(), as a kernel drops it. That
/// holds for replies too. A socket that has set no size of its own has kDefaultReceiveBuffer, or what
/// set_default_option() gives. A test in C reads the same counts with kmstandin_socket_counts() of
/// <kmstandin/standin.h>.
///
/// A write is one datagram, taken whole or refused: one longer than the socket's send buffer, the value that the socket
/// reads for KMHOST_SO_SNDBUF (kDefaultSendBuffer, or what set_default_option() gives, if it has set none), fails with
/// KMLIB_EMSGSIZE, as a routing socket refuses it, and nothing of it is done: none of its requests, a bulk write's
/// frames among them, is taken or answered, and no count moves. Being the last write, it clears the record of where an
/// earlier one stopped, so that the bulk-write information names no error of the kernel's own at its first frame.
///
/// A socket that is closed is gone, even one that a service closes while it answers that socket's own request: the
/// kernel drops what it has for the socket (the service's replies among them, but not its notifications to others),
/// and a call that names the socket fails: the host layer's with KMLIB_EBADF, and those below as each says. A write
/// that was under way when its socket closed is still carried out whole: the rest of a bulk batch is handled, and the
/// write returns what it would have.
///
/// No socket's number is given to another within the process, not even by the next kernel, so that a handle kept past
/// its socket's end reaches no other handle's socket. Only a process that opens more sockets than it may have
/// descriptors gets the lowest free numbers again.
///
/// A call of the host layer that is given a null pointer where the kernel would read or store something fails with
/// KMLIB_EFAULT, as a kernel's does, and changes nothing: a read leaves the message queued. A null pointer with a size
/// of 0 is no fault, and neither is a kernel variable's null size, with which the caller has no room and learns none.
///
/// Error numbers, those that a test gives here and those that calls return, are the router's of <kmhost/errors.h>
/// (KMLIB_EAGAIN is 35), not those of this machine's <errno.h>.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "<kmstandin/kernel.h> needs C++20: compile with -std=c++20 or later"
#else

#include <kmhost/attach.h>
#include <kmstandin/message.h>
#include <kmstandin/standin.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kmstandin {

using Blob = std::vector<uint8_t>;

/// The calls that a test can make fail. A peek counts as a read.
enum class Call { kSocket, kFcntl, kRead, kWrite, kGetOption, kSetOption, kGetName, kSysctl };

/// One call as a watcher sees it.
struct SystemCall {
  Call call;
  int fd;     ///< -1 for the calls that name no socket
  bool peek;  ///< a read that leaves the message queued
};

/// Sees a call before it is carried out, and returns 0, or the error with which the call fails.
using Watcher = std::function<int(const SystemCall& call)>;

/// What the kernel does about one request. Every native reply, served or scripted, gets the number of the request that
/// it answers, as the router's kernel numbers it, and every part of an answer the same: the library holds an answer to
/// its request's number on every handle, so that a script numbers nothing by hand. Notifications, on the other hand,
/// get each socket's own next number in its stream (see notify()).
struct Answer {
  int error = 0;                            ///< refuses the write
  std::vector<Message> replies = {};        ///< for the sender; native ones get the request's sequence number
  std::vector<Message> notifications = {};  ///< for all who listen to their object type
};

/// Answers the well-formed requests of one object type.
using Service = std::function<Answer(const Message& request)>;

/// Two words of listen bits, as a socket sets them.
struct ListenWords {
  uint32_t word0 = 0;
  uint32_t word1 = 0;

  bool operator==(const ListenWords&) const = default;
};

/// A socket hears the notifications of an object type once it has set every bit of one of these. None for the types
/// that go only to the socket that asked for them.
KMLIB_API std::vector<ListenWords> listen_words_of(uint8_t type);

/// Attaches itself to the host layer for its lifetime, so there can be only one at a time: while one is there, making
/// another throws std::logic_error.
class KMLIB_API Kernel {
 public:
  /// The receive buffer of a socket that has set none, in bytes: small, as a kernel's, since a daemon sets its own.
  static constexpr int32_t kDefaultReceiveBuffer = 8192;
  /// The send buffer of a socket that has set none, in bytes, as small: the longest write that it takes.
  static constexpr int32_t kDefaultSendBuffer = 8192;

  Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;
  ~Kernel();

  /// The messages written since the last call, one for each frame of a bulk write. Only the latest 4,096 are kept.
  std::vector<Message> take_requests();

  /// How many writes there have been that the kernel looked into: not those that faulted, failed as planned or were too
  /// long.
  size_t writes() const;

  /// The last value set for an option of a socket; empty if none was, and none if `fd` names no open socket.
  std::optional<Blob> option(int fd, int level, int number) const;

  /// How many messages wait to be read on a socket; none if `fd` names no open socket.
  std::optional<size_t> queued(int fd) const;

  /// How many messages the kernel has dropped for a socket, as they did not fit its receive buffer; none if `fd` names
  /// no open socket.
  std::optional<size_t> dropped(int fd) const;

  /// Both of these for a socket, and the bytes of each; none if `fd` names no open socket.
  std::optional<kmstandin_counts> counts(int fd) const;

  /// Answers the next request, whatever it is, in place of its service. Several answers are used in order.
  void script(Answer answer);
  void reply(const Message& message) { script({.replies = {message}}); }
  void refuse(int error) { script({.error = error}); }

  /// Lets `skip` calls of a kind pass, and makes the next one fail with `error`, one of the router's numbers. It counts
  /// the calls on every socket, those of the library's own handles too: to fail one socket's calls, a watcher compares
  /// each call's `fd` with that socket's.
  void fail(Call call, int error, int skip = 0);

  /// Shows every call to `watcher`, which may fail it, until another watcher or an empty one replaces it. A failure
  /// that fail() has planned comes after the watcher's.
  void watch(Watcher watcher);

  /// Makes the next write that succeeds return `count`, whatever it was given.
  void misreport_write(size_t count);

  /// Queues the bytes of `message` on one socket, as they are and as one message. Returns 0; or, with the message
  /// dropped, KMLIB_ENOBUFS if it does not fit the socket's receive buffer and KMLIB_EBADF if `fd` names no open
  /// socket.
  int inject(int fd, const Message& message);

  /// Sends a notification to every socket that listens to its object type, or to one socket whether it does or not. A
  /// native one gets each socket's own next sequence number. What the kernel itself sends names no sender; what it
  /// passes on from a socket's request names the sender that the socket set. The one for a socket returns as inject()
  /// does.
  void notify(const Message& message);
  int notify(int fd, const Message& message);

  /// Replaces the service of an object type. Requests of a type without one are taken and not answered.
  void serve(uint8_t type, Service service);

  /// The service of an object type, empty if there is none: for a test that wraps it.
  Service service(uint8_t type) const;

  /// What every socket reads for an option that it has not set: the version block, for one.
  void set_default_option(int level, int number, Blob value);

  /// Defines a kernel variable, by its text or by its numbers.
  void set_variable(const std::string& name, Blob value);
  void set_variable(const std::vector<int>& name, std::function<Blob()> value);

 private:
  using Options = std::map<std::pair<int, int>, Blob>;

  struct Socket {
    uint8_t family = 0;
    std::deque<Message> queue;
    size_t queued_bytes = 0;  ///< of the messages in `queue`
    size_t dropped = 0;
    size_t dropped_bytes = 0;
    Options options;
    ListenWords listen_bits;
    uint32_t next_notification = 1;
  };

  struct Failure {
    int error;
    int skip;
  };

  /// A call of struct kmhost_kernel, made with the kernel held.
  template <auto Method, class... Arguments>
  static auto locked(void* kernel, Arguments... arguments);

  // The calls of struct kmhost_kernel.
  int open_socket(int family, int type, int protocol);
  int close_socket(int fd);
  int control(int fd, int command, int value);
  ssize_t receive(int fd, void* buffer, size_t size, int flags);
  ssize_t write(int fd, const void* buffer, size_t size);
  int get_option(int fd, int level, int number, void* value, uint32_t* size);
  int set_option(int fd, int level, int number, const void* value, uint32_t size);
  int get_name(int fd, void* address, uint32_t* size);
  int read_variable(const int* name, unsigned name_count, void* value, size_t* size);
  int read_named_variable(const char* name, void* value, size_t* size);

  /// The size of a socket's buffer, KMHOST_SO_SNDBUF or KMHOST_SO_RCVBUF, as it was last set, or its default.
  size_t buffer_size(const Socket& socket, int number) const;

  /// The open socket that `fd` names, or null.
  Socket* socket_of(int fd);
  const Socket* socket_of(int fd) const;

  /// The error with which `call` fails now, if any; with `fd`, also if that is not a socket.
  int failure_of(Call call, std::optional<int> fd = std::nullopt, bool peek = false);
  int handle_request(int fd, uint32_t sender, const Message& request);

  // Holds all that follows and the state of the services. Recursive, as a call may come back into the kernel on the
  // thread that holds it: a service, script or variable runs inside the call that needs it, and may notify, inject,
  // or close a socket through the library and so through the host layer. The lock cannot deadlock across threads:
  // it is the only one that the kernel takes, and no call waits for anything while it holds it (sockets never block:
  // an empty queue reads KMLIB_EAGAIN at once, and the library waits for a descriptor in the host layer, outside the
  // kernel), so whoever holds it finishes and lets it go. Only a service that waited for another thread could block,
  // which the comment at the top forbids. One lock for all, rather than one for each socket, also makes a request
  // with its replies and its notifications to every listener one step that no other thread sees half done.
  mutable std::recursive_mutex mutex_;
  kmhost_kernel calls_;
  std::map<int, Socket> sockets_;
  Options default_options_;
  std::map<uint8_t, Service> services_;
  std::map<std::vector<int>, std::function<Blob()>> variables_;
  std::map<std::string, Blob> named_variables_;
  std::deque<Answer> script_;
  std::map<Call, Failure> failures_;
  Watcher watcher_;
  std::optional<size_t> misreported_count_;
  std::deque<Message> requests_;
  size_t writes_ = 0;
};

}  // namespace kmstandin

#endif
