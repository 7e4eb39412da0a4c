// A small routing daemon. One handle sets up an interface, a next hop and routes; a second one follows what happens,
// until a route has gone or, with the argument --follow, until SIGTERM or SIGINT. Either way it ends cleanly.
// It runs against the stand-in kernel. On a router, leave out kmstandin_start() and kmstandin_stop().
#define _POSIX_C_SOURCE 200809L  // for sigaction() and pselect()

#include <errno.h>
#include <kmchan/kmlib.h>
#include <kmstandin/standin.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

enum {
  SENDER_ROUTING = 1,  // how each daemon names itself to the kernel
  SENDER_MONITOR = 2,
  TABLE = 0,
  DEVICE_INDEX = 1,
  UNIT_INDEX = 64,
  INTERFACE_FLAG = 0x8000,
};

static const char device_name[] = "eth-0/0/0";
static const uint8_t wide_network[4] = {10, 0, 0, 0};
static const uint8_t narrow_network[4] = {10, 1, 2, 0};
static const uint8_t destination[4] = {10, 1, 2, 3};

static void check(const char* what, int error) {
  if (error == 0) return;
  fprintf(stderr, "%s: %s\n", what, kmhost_strerror(error));
  exit(EXIT_FAILURE);
}

static struct kmlib_cookie* open_handle(uint8_t sender) {
  struct kmlib_cookie* handle = kmlib_open(sender);
  if (handle != NULL) return handle;
  fputs("cannot open the routing socket\n", stderr);
  exit(EXIT_FAILURE);
}

static void print(struct kmlib_cookie* handle, const void* message) {
  kmlib_print_msg_to_file(handle, stdout, KMLIB_FORMAT_NUMERIC, message);
}

static void add_interface(struct kmlib_cookie* handle) {
  struct ifmedia media;
  memset(&media, 0, sizeof media);
  media.ifm_mtu = 1514;
  check("add device", kmlib_ifdm_add(handle, device_name, DEVICE_INDEX, 0, &media, NULL, NULL));
  check("change flags", kmlib_ifdm_change_flags(handle, DEVICE_INDEX, INTERFACE_FLAG, 0));
  check("add unit", kmlib_iflm_update(handle, UNIT_INDEX, DEVICE_INDEX, 0, 0, device_name, NULL, KMLIB_OP_ADD));
}

static void show_devices(struct kmlib_cookie* handle) {
  kmlib_msg_list_t* devices;
  check("walk devices", kmlib_ifdm_get_all(handle, &devices));
  for (int i = 0; i < devices->count; i++) print(handle, kmlib_msg_list_get_by_index(devices, i));
  kmlib_msg_list_free(handle, devices);
}

static uint32_t add_next_hop(struct kmlib_cookie* handle) {
  const uint32_t mode = 0;
  uint32_t index;
  check("add next hop", kmlib_rnhm_iflnh_add(handle, UNIT_INDEX, KMLIB_AF_INET, TABLE, 1, &mode, &index, 0));
  return index;
}

static void add_route(struct kmlib_cookie* handle, const uint8_t* prefix, uint16_t bits, uint32_t next_hop) {
  check("add route", kmlib_rtm_add(handle, TABLE, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_UCST, 0, 0, 0, 0,
                                   next_hop, 0, NULL, prefix, bits, NULL, NULL));
}

static void show_route_to(struct kmlib_cookie* handle, const uint8_t* address) {
  struct rt_msg* route;
  check("match", kmlib_rtmatch_by_prefix(handle, TABLE, KMLIB_AF_INET, 0, address, 32, &route, NULL));
  print(handle, route);
  kmlib_msg_idl_release(handle, route, NULL);
}

static int route_gone = 0;

// A handler owns its message.
static void on_notification(struct kmlib_cookie* monitor, void* arg, void* message, uint32_t native_type) {
  (void)arg;
  if (native_type != 0) {  // not a decoded record, as the messages of these four types should be
    kmlib_msg_free(monitor, message);
    return;
  }
  const struct rts_hdr* header = (const struct rts_hdr*)message;
  if (header->rtsh_type == KMLIB_TYPE_ROUTE && header->rtsh_op == KMLIB_OP_DELETE) route_gone = 1;
  print(monitor, message);
  kmlib_msg_idl_release(monitor, message, NULL);
}

// The monitor has no event context: the daemon watches its socket in a loop of its own, which can look at a flag.
static struct kmlib_cookie* open_monitor(int* fd) {
  struct kmlib_cookie* monitor = open_handle(SENDER_MONITOR);
  check("make asynchronous", kmlib_set_async_info_nocontext(monitor, fd));
  check("follow devices", kmlib_ifdm_async_register(monitor, NULL, on_notification));
  check("follow units", kmlib_iflm_async_register(monitor, NULL, on_notification));
  check("follow next hops", kmlib_rnhm_async_register(monitor, NULL, on_notification));
  check("follow routes", kmlib_rtm_async_register(monitor, NULL, on_notification));
  return monitor;
}

// The signal handler only sets a flag, which the loop below reads: it calls nothing of the library.
static volatile sig_atomic_t stopping = 0;

static void stop(int signal_number) {
  (void)signal_number;
  stopping = 1;
}

// SIGTERM and SIGINT stay blocked but while the loop waits, so that none comes between a look at the flag and the wait.
// `waiting` receives the mask to wait with.
static void catch_signals(sigset_t* waiting) {
  sigset_t caught;
  sigemptyset(&caught);
  sigaddset(&caught, SIGTERM);
  sigaddset(&caught, SIGINT);
  sigprocmask(SIG_BLOCK, &caught, waiting);

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
}

// Hands what the monitor is told to its handler, until a signal comes or, unless `until_signalled`, a route has gone.
static void follow(struct kmlib_cookie* monitor, int fd, int until_signalled, const sigset_t* waiting) {
  while (!stopping && (until_signalled || !route_gone)) {
    fflush(stdout);  // so that a reader of the output sees each notification as it comes
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    if (pselect(fd + 1, &readable, NULL, NULL, NULL, waiting) < 0) {
      if (errno == EINTR) continue;
      perror("wait for notifications");
      exit(EXIT_FAILURE);
    }
    if (kmlib_async_event_process(monitor) != 0 && errno != KMLIB_EAGAIN) check("read notifications", errno);
  }
}

int main(int argc, char** argv) {
  const int until_signalled = argc > 1 && strcmp(argv[1], "--follow") == 0;
  sigset_t waiting;
  catch_signals(&waiting);
  kmstandin_start();
  int fd;
  struct kmlib_cookie* monitor = open_monitor(&fd);
  struct kmlib_cookie* handle = open_handle(SENDER_ROUTING);

  add_interface(handle);
  puts("Devices:");
  show_devices(handle);

  const uint32_t next_hop = add_next_hop(handle);
  add_route(handle, wide_network, 8, next_hop);
  add_route(handle, narrow_network, 24, next_hop);
  puts("\nThe route to 10.1.2.3, before and after deleting 10.1.2/24:");
  show_route_to(handle, destination);
  check("delete route",
        kmlib_rtm_delete_prefix(handle, TABLE, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, narrow_network, 24, 0));
  show_route_to(handle, destination);
  kmlib_close(handle);

  puts("\nWhat the monitor was told:");
  follow(monitor, fd, until_signalled, &waiting);
  kmlib_close(monitor);
  kmstandin_stop();
  return EXIT_SUCCESS;
}
