// A daemon's answer to a loss. Routes are frames, whose numbers no read checks, so the listener also hears a native
// type on the same handle, here the opaque messages that daemons pass to each other: at the next of those the sequence
// callback shows how many were lost, and the daemon walks the table again on its asking handle.
#define _POSIX_C_SOURCE 200809L  // for poll()

#include <errno.h>
#include <kmchan/kmlib.h>
#include <kmstandin/standin.h>
#include <poll.h>
#include <stdlib.h>

enum { ROUTES = 40 };

static int routes_known = 0;
static int walk_again = 0;

static void on_message(struct kmlib_cookie* listener, void* arg, void* message, uint32_t native_type) {
  (void)arg;
  if (native_type != 0) {
    kmlib_msg_free(listener, message);  // an opaque message, here only a sign of life
    return;
  }
  routes_known++;
  kmlib_msg_idl_release(listener, message, NULL);
}

static void on_gap(struct kmlib_cookie* listener, void* arg, uint32_t expected, uint32_t received) {
  (void)listener;
  (void)arg;
  if ((int32_t)(received - expected) > 0) walk_again = 1;  // below: the handle's own requests, no loss
}

static void drain(struct kmlib_cookie* listener) {
  while (kmlib_async_event_process(listener) == 0) {
  }
  if (errno != KMLIB_EAGAIN) exit(EXIT_FAILURE);
}

// Counts the routes of table 0, walking from the zero prefix; none of them is a default route.
static int count_routes(struct kmlib_cookie* asking) {
  int count = 0;
  struct rt_msg* route = NULL;
  int error = kmlib_rtm_get(asking, 0, KMLIB_AF_INET, NULL, 0, 0, 0, 0, 0, KMLIB_OP_GETNEXT, &route, NULL);
  while (error == 0) {
    count++;
    struct rt_msg* next = NULL;
    error = kmlib_rtm_get_with_msg(asking, route, KMLIB_OP_GETNEXT, &next, NULL);
    kmlib_msg_idl_release(asking, route, NULL);
    route = next;
  }
  return error == KMLIB_ENOENT ? count : -1;
}

int main(void) {
  kmstandin_start();  // on a router, leave out the stand-in
  struct kmlib_cookie* asking = kmlib_open(1);
  struct kmlib_cookie* listener = kmlib_open(1);
  if (asking == NULL || listener == NULL) return EXIT_FAILURE;
  if (kmlib_set_async_info_nocontext(listener, NULL) != 0 ||
      kmlib_rtm_async_register(listener, NULL, on_message) != 0 ||
      kmlib_async_opaque_register(listener, NULL, on_message, NULL) != 0 ||
      kmlib_seq_error_register(listener, NULL, on_gap) != 0) {
    return EXIT_FAILURE;
  }
  // A receive buffer that holds a few routes only, so that the kernel drops the rest of a burst.
  if (kmlib_set_buffers(listener, KMLIB_SOCKET_BUFFER_SIZE, 1024) != 0) return EXIT_FAILURE;

  for (uint8_t i = 0; i < ROUTES; i++) {
    const uint8_t network[4] = {10, i, 0, 0};
    if (kmlib_rtm_add(asking, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_DSCD, 0, 0, 0, 0, 0, 0, NULL,
                      network, 16, NULL, NULL) != 0) {
      return EXIT_FAILURE;
    }
  }
  drain(listener);

  // The next native message shows the gap; a daemon whose peers are quiet can send one of its own.
  const char beat[] = "here";
  void* reply = NULL;  // required, though no reply is asked for
  if (kmlib_async_opaque_handle(asking, KMLIB_OP_ADD, beat, sizeof beat, &reply, 0, 0) != 0) return EXIT_FAILURE;
  drain(listener);

  int known = routes_known;
  if (walk_again) known = count_routes(asking);
  printf("heard %d routes, walked again: %s, now know %d\n", routes_known, walk_again ? "yes" : "no", known);

  kmlib_close(listener);
  kmlib_close(asking);
  kmstandin_stop();
  return walk_again && routes_known < ROUTES && known == ROUTES ? EXIT_SUCCESS : EXIT_FAILURE;
}
