#include <kmchan/kmlib.h>
#include <kmstandin/standin.h>

int main(void) {
  kmstandin_start();  // on a router, leave out the stand-in
  struct kmlib_cookie* handle = kmlib_open(1);
  if (handle == NULL) return 1;

  const uint8_t network[4] = {192, 0, 2, 0}, host[4] = {192, 0, 2, 7};
  struct rt_msg* route = NULL;
  int error = kmlib_rtm_add(handle, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_DSCD, 0, 0, 0, 0, 0, 0, NULL,
                            network, 24, NULL, NULL);
  if (error == 0) error = kmlib_rtmatch_by_prefix(handle, 0, KMLIB_AF_INET, 0, host, 32, &route, NULL);
  if (error == 0) {
    kmlib_print_msg_to_file(handle, stdout, KMLIB_FORMAT_NUMERIC, route);
    kmlib_msg_idl_release(handle, route, NULL);
  } else {
    fprintf(stderr, "%s\n", kmhost_strerror(error));
  }

  kmlib_close(handle);
  kmstandin_stop();
  return error != 0;
}
