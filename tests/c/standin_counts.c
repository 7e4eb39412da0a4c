// A daemon's test in C, which has only the stand-in's C interface: it learns from the kernel's counts that a listener
// whose receive buffer is full never got a notification, and that reading makes room again.
#include <kmchan/kmlib.h>
#include <kmstandin/standin.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;
static int checks = 0;

// Records a failure and goes on, so that one run reports later failures too.
static void expect(int holds, const char* what) {
  ++checks;
  if (holds) return;
  ++failures;
  fprintf(stderr, "failed: %s\n", what);
}

// Device indexes in order of arrival; the callback ignores those past the eighth.
static int heard[8];
static int heard_count = 0;

static void on_device(struct kmlib_cookie* listener, void* arg, void* message, uint32_t native_type) {
  (void)arg;
  // Each path gives the message back once: a native one through kmlib_msg_free, a decoded record
  // through the release that matches it.
  if (native_type != 0) {
    kmlib_msg_free(listener, message);
    return;
  }
  if (heard_count < 8) heard[heard_count++] = ((const struct ifdev_msg*)message)->ifdm_index;
  kmlib_msg_idl_release(listener, message, NULL);
}

static void add_device(struct kmlib_cookie* daemon, uint16_t index) {
  struct ifmedia media;
  memset(&media, 0, sizeof media);
  char name[] = "eth-0/0/0";
  // The size includes the terminating null, so size - 2 is the last digit: index 2 gives
  // "eth-0/0/2". An index above 9 would not give a digit. All names have the same length, which
  // the equal notification sizes in main rely on.
  name[sizeof name - 2] = (char)('0' + index);
  expect(kmlib_ifdm_add(daemon, name, index, 0, &media, NULL, NULL) == 0, "a device is added");
}

static void drain(struct kmlib_cookie* listener) {
  while (kmlib_async_event_process(listener) == 0) {
  }
}

static struct kmstandin_counts counts_of(int fd) {
  struct kmstandin_counts counts;
  // Filled with ones, so that a count left unwritten shows as a wrong value and not as a plausible
  // zero.
  memset(&counts, 0xff, sizeof counts);
  expect(kmstandin_socket_counts(fd, &counts) == 0, "an open socket is counted");
  return counts;
}

int main(void) {
  // Four distinct nonzero values, so that a write by the failing call would show.
  struct kmstandin_counts counts = {1, 2, 3, 4};
  expect(kmstandin_socket_counts(0, &counts) == KMLIB_ENXIO, "without a kernel, nothing is counted");
  expect(counts.queued == 1 && counts.dropped_bytes == 4, "a failure leaves the counts alone");

  kmstandin_start();
  struct kmlib_cookie* daemon = kmlib_open(1);
  struct kmlib_cookie* listener = kmlib_open(2);
  if (daemon == NULL || listener == NULL) return 1;
  expect(kmlib_set_async_info_nocontext(listener, NULL) == 0, "the listener is asynchronous");
  expect(kmlib_ifdm_async_register(listener, NULL, on_device) == 0, "the listener hears devices");

  counts = counts_of(listener->fd);
  expect(counts.queued == 0 && counts.queued_bytes == 0 && counts.dropped == 0 && counts.dropped_bytes == 0,
         "a new listener has nothing");
  add_device(daemon, 1);
  counts = counts_of(listener->fd);
  // Measured here, so that the buffer size below needs no fixed number for the length of a
  // notification.
  const size_t one = counts.queued_bytes;
  expect(counts.queued == 1 && one > 0 && counts.dropped == 0, "one notification waits");

  // Room for that one only: the next is dropped, and counted.
  const int32_t room = (int32_t)one;
  expect(kmlib_set_buffers(listener, room, room) == 0, "the buffers are set");
  // The listener has not read yet, so its buffer is still full. The add itself must succeed all
  // the same; only the listener loses the notification.
  add_device(daemon, 2);
  counts = counts_of(listener->fd);
  expect(counts.queued == 1 && counts.queued_bytes == one, "the first still waits");
  expect(counts.dropped == 1 && counts.dropped_bytes == one, "the second, as long as the first, is dropped");

  // Reading the first notification frees its room; without this the third would be dropped as
  // well.
  drain(listener);
  add_device(daemon, 3);
  drain(listener);
  expect(heard_count == 2 && heard[0] == 1 && heard[1] == 3, "the listener hears the first and the third");
  counts = counts_of(listener->fd);
  expect(counts.queued == 0 && counts.queued_bytes == 0 && counts.dropped == 1, "the drop stays counted");

  expect(kmstandin_socket_counts(listener->fd, NULL) == KMLIB_EFAULT, "the counts need a place");
  // Kept because the cookie must not be read after kmlib_close.
  const int closed = daemon->fd;
  kmlib_close(daemon);
  expect(kmstandin_socket_counts(closed, &counts) == KMLIB_EBADF, "a closed socket is not counted");
  kmlib_close(listener);
  kmstandin_stop();
  // The same closed descriptor gave KMLIB_EBADF while the kernel ran; now the missing kernel
  // decides the error.
  expect(kmstandin_socket_counts(closed, &counts) == KMLIB_ENXIO, "after the stop, nothing is counted");

  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures != 0;
}
