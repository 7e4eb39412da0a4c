// A listener: a handle that hears routes, with a handler, a sequence callback and a loop of its own. A second handle
// asks: it adds the routes that the listener hears of.
#define _POSIX_C_SOURCE 200809L  // for poll()

#include <errno.h>
#include <kmchan/kmlib.h>
#include <kmstandin/standin.h>
#include <poll.h>
#include <stdlib.h>

static int routes_heard = 0;
static int64_t lost = 0;

// A handler owns its message: a decoded record (native_type 0) is released, a native message freed.
static void on_route(struct kmlib_cookie* listener, void* arg, void* message, uint32_t native_type) {
  (void)arg;
  if (native_type != 0) {
    kmlib_msg_free(listener, message);
    return;
  }
  routes_heard++;
  kmlib_msg_idl_release(listener, message, NULL);
}

// The numbers wrap, and RECEIVED may be below EXPECTED where nothing was lost: the difference is signed.
static void on_gap(struct kmlib_cookie* listener, void* arg, uint32_t expected, uint32_t received) {
  (void)listener;
  (void)arg;
  const int32_t gap = (int32_t)(received - expected);
  if (gap > 0) lost += gap;
}

// Hands out all that is queued: each call makes one read, and KMLIB_EAGAIN says that nothing was left.
static int drain(struct kmlib_cookie* listener) {
  while (kmlib_async_event_process(listener) == 0) {
  }
  return errno == KMLIB_EAGAIN ? 0 : errno;
}

int main(void) {
  kmstandin_start();  // on a router, leave out the stand-in
  struct kmlib_cookie* asking = kmlib_open(1);
  struct kmlib_cookie* listener = kmlib_open(1);
  if (asking == NULL || listener == NULL) return EXIT_FAILURE;

  int fd = -1;
  if (kmlib_set_async_info_nocontext(listener, &fd) != 0 || kmlib_rtm_async_register(listener, NULL, on_route) != 0 ||
      kmlib_seq_error_register(listener, NULL, on_gap) != 0) {
    return EXIT_FAILURE;
  }

  for (uint8_t i = 1; i <= 3; i++) {
    const uint8_t network[4] = {10, i, 0, 0};
    if (kmlib_rtm_add(asking, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_DSCD, 0, 0, 0, 0, 0, 0, NULL,
                      network, 16, NULL, NULL) != 0) {
      return EXIT_FAILURE;
    }
  }

  // A daemon waits for ever; this one stops once nothing has come for a tenth of a second.
  struct pollfd readable = {.fd = fd, .events = POLLIN};
  int error = 0;
  while (error == 0 && poll(&readable, 1, 100) > 0) error = drain(listener);

  printf("heard %d routes, lost %lld\n", routes_heard, (long long)lost);
  kmlib_close(listener);
  kmlib_close(asking);
  kmstandin_stop();
  return error == 0 && routes_heard == 3 && lost == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
