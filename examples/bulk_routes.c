// A batch of route adds in bulk mode, on a handle that asks and hears nothing: each entry's record is filled as
// kmlib_rtm_add() would fill it, and each entry's errors and reply are read.
#include <kmchan/kmlib.h>
#include <kmstandin/standin.h>
#include <stdlib.h>
#include <string.h>

enum { ROUTES = 3 };

int main(void) {
  kmstandin_start();  // on a router, leave out the stand-in
  struct kmlib_cookie* handle = kmlib_open(1);
  if (handle == NULL || kmlib_set_sync_mode(handle, RTS_SYNC_BULK_ENABLE) != 0) return EXIT_FAILURE;

  uint8_t networks[ROUTES][4] = {{10, 1, 0, 0}, {10, 2, 0, 0}, {10, 3, 0, 0}};
  struct rt_msg routes[ROUTES];
  struct kmlib_iov entries[ROUTES];
  for (int i = 0; i < ROUTES; i++) {
    struct rt_msg* route = &routes[i];
    memset(route, 0, sizeof *route);
    route->rt_hdr.rtsh_type = KMLIB_TYPE_ROUTE;  // the library fills neither the type nor the operation
    route->rt_hdr.rtsh_op = KMLIB_OP_ADD_GET;    // an add whose reply is the route as the kernel holds it
    route->rt_tid = 0;
    route->rt_af = KMLIB_AF_INET;
    route->rt_type = KMLIB_RT_TYPE_USER;
    route->rt_nhtype = KMLIB_NH_TYPE_DSCD;
    route->rt_prefix.pfx_plen = 16;
    route->rt_prefix.pfx_addr = networks[i];
    route->rt_prefix.pfx_addr_len = sizeof networks[i];  // at least the bytes that hold the prefix's bits
    entries[i] = (struct kmlib_iov){.msg = route, .reply = &entries[i].reply};  // expects a reply
  }

  if (kmlib_msg_writev_idl(handle, ROUTES, entries, NULL) != 0) return EXIT_FAILURE;
  int added = 0;
  for (int i = 0; i < ROUTES; i++) {
    if (entries[i].write_err != 0 || entries[i].read_err != 0) {
      fprintf(stderr, "route %d: write %s, read %s\n", i, kmhost_strerror((int)entries[i].write_err),
              kmhost_strerror((int)entries[i].read_err));
    } else if (entries[i].reply != &entries[i].reply) {  // a reply came in its place
      kmlib_print_msg_to_file(handle, stdout, KMLIB_FORMAT_NUMERIC, entries[i].reply);
      kmlib_msg_idl_release(handle, entries[i].reply, NULL);
      added++;
    }
  }

  kmlib_close(handle);
  kmstandin_stop();
  return added == ROUTES ? EXIT_SUCCESS : EXIT_FAILURE;
}
