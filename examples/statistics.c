// Statistics on a handle of their own. The answer to a request for device statistics arrives later, as a notification,
// numbered 0 as its request is: on a handle used by statistics, such numbers pass the sequence check, which would
// otherwise report a gap there, and another at the next native notification, where nothing was lost.
#define _POSIX_C_SOURCE 200809L  // for poll()

#include <errno.h>
#include <kmchan/kmlib.h>
#include <kmstandin/standin.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>

enum { DEVICE_INDEX = 1, COOKIE = 7 };

static const char device_name[] = "ge-0/0/0";
static int answers = 0;
static int gaps = 0;

static void on_statistics(struct kmlib_cookie* statistics, void* arg, void* message, uint32_t native_type) {
  (void)arg;
  if (native_type == KMLIB_TYPE_IFDSTATS) {
    const struct kmlib_ifdstats_msg* answer = message;
    if (answer->ifdsm_index == DEVICE_INDEX && answer->ifdsm_cookie == COOKIE) answers++;
  }
  if (native_type != 0) {
    kmlib_msg_free(statistics, message);
  } else {
    kmlib_msg_idl_release(statistics, message, NULL);
  }
}

static void on_gap(struct kmlib_cookie* statistics, void* arg, uint32_t expected, uint32_t received) {
  (void)statistics;
  (void)arg;
  (void)expected;
  (void)received;
  gaps++;
}

int main(void) {
  kmstandin_start();  // on a router, leave out the stand-in
  struct kmlib_cookie* asking = kmlib_open(1);
  struct kmlib_cookie* statistics = kmlib_open(1);
  if (asking == NULL || statistics == NULL) return EXIT_FAILURE;

  struct ifmedia media;
  memset(&media, 0, sizeof media);
  if (kmlib_ifdm_add(asking, device_name, DEVICE_INDEX, 0, &media, NULL, NULL) != 0) return EXIT_FAILURE;

  kmlib_set_used_by_stats(statistics, 1);
  int fd = -1;
  if (kmlib_set_async_info_nocontext(statistics, &fd) != 0 ||
      kmlib_ifdsm_async_kernel_register(statistics, NULL, on_statistics) != 0 ||
      kmlib_seq_error_register(statistics, NULL, on_gap) != 0) {
    return EXIT_FAILURE;
  }
  if (async_kmlib_ifdsm_get_by_index_kernel(statistics, KMLIB_IFDSM_ASYNC_40, DEVICE_INDEX, device_name, 0,
                                            KMLIB_OP_GET, COOKIE) != 0) {
    return EXIT_FAILURE;
  }

  // What a request keeps does not make the socket readable: hand it out first, then wait for more.
  struct pollfd readable = {.fd = fd, .events = POLLIN};
  int error = 0;
  do {
    while (kmlib_async_event_process(statistics) == 0) {
    }
    if (errno != KMLIB_EAGAIN) error = errno;
  } while (error == 0 && poll(&readable, 1, 100) > 0);

  printf("%d answer, %d gaps\n", answers, gaps);
  kmlib_close(statistics);
  kmlib_close(asking);
  kmstandin_stop();
  return error == 0 && answers == 1 && gaps == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
