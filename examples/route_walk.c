// A walk of a route table. KMLIB_OP_GETNEXT gives the route after its key, so the walk first gets the default route
// itself, then asks for the next after each route that came, until the kernel has none (KMLIB_ENOENT).
#include <kmchan/kmlib.h>
#include <kmstandin/standin.h>
#include <stdlib.h>

static int add(struct kmlib_cookie* handle, uint8_t first, uint8_t second, uint16_t bits) {
  const uint8_t network[4] = {first, second, 0, 0};
  return kmlib_rtm_add(handle, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_DSCD, 0, 0, 0, 0, 0, 0, NULL,
                       network, bits, NULL, NULL);
}

// Calls `visit` for each route of table 0, the default route first. Returns 0 at the end of the table.
static int walk(struct kmlib_cookie* handle, void (*visit)(struct kmlib_cookie*, const struct rt_msg*)) {
  struct rt_msg* route = NULL;
  int error = kmlib_rtm_get(handle, 0, KMLIB_AF_INET, NULL, 0, 0, 0, 0, 0, KMLIB_OP_GET, &route, NULL);
  if (error == KMLIB_ENOENT) {  // no default route: start after the zero prefix
    error = kmlib_rtm_get(handle, 0, KMLIB_AF_INET, NULL, 0, 0, 0, 0, 0, KMLIB_OP_GETNEXT, &route, NULL);
  }
  while (error == 0) {
    visit(handle, route);
    struct rt_msg* next = NULL;
    error = kmlib_rtm_get_with_msg(handle, route, KMLIB_OP_GETNEXT, &next, NULL);  // the route is its own key
    kmlib_msg_idl_release(handle, route, NULL);
    route = next;
  }
  return error == KMLIB_ENOENT ? 0 : error;
}

static int routes = 0;

static void print(struct kmlib_cookie* handle, const struct rt_msg* route) {
  kmlib_print_msg_to_file(handle, stdout, KMLIB_FORMAT_NUMERIC, route);
  routes++;
}

int main(void) {
  kmstandin_start();  // on a router, leave out the stand-in
  struct kmlib_cookie* handle = kmlib_open(1);
  if (handle == NULL) return EXIT_FAILURE;

  int error = add(handle, 0, 0, 0);
  if (error == 0) error = add(handle, 10, 0, 8);
  if (error == 0) error = add(handle, 10, 1, 16);
  if (error == 0) error = walk(handle, print);
  if (error != 0) fprintf(stderr, "%s\n", kmhost_strerror(error));

  kmlib_close(handle);
  kmstandin_stop();
  return error == 0 && routes == 3 ? EXIT_SUCCESS : EXIT_FAILURE;
}
