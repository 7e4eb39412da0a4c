// A daemon's own test, built at the compiler's default standard: it scripts the stand-in kernel through its C++
// interface, which the package must bring the standard for.
#include <kmchan/kmlib.h>
#include <kmstandin/kernel.h>

int main() {
  kmstandin::Kernel kernel;
  kmlib_cookie* handle = kmlib_open(1);
  if (handle == nullptr) return 1;
  kernel.refuse(KMLIB_EBUSY);
  ifdev_msg* reply = nullptr;
  const int error = kmlib_ifdm_get_by_index(handle, 1, KMLIB_OP_GET, &reply, nullptr);
  kmlib_close(handle);
  return error == KMLIB_EBUSY && reply == nullptr ? 0 : 1;
}
