// The dumps of several lines.
#include <kmchan/rts_stat.h>

#include "format/addresses.h"
#include "format/bodies.h"

namespace kmchan::format {
namespace {

void dump_device(Line line, const ifdev_msg& device, uint32_t flags) {
  const auto address = [&](const sockaddr_idl* items, uint32_t count) {
    return sockaddr_text(first_address(items, count), flags);
  };
  const rts_hdr& header = device.ifdm_hdr;
  line.print(
      "%s\nifdm_msglen:\t\t0x%x\nifdm_version:\t\t0x%x\nifdm_type:\t\t0x%x\nifdm_seq:\t\t0x%x\nifdm_op:\t\t0x%x\n"
      "ifdm_id:\t\t0x%x\n",
      kmlib_format_rtm_type(header.rtsh_type), header.rtsh_msglen, header.rtsh_version, header.rtsh_type,
      header.rtsh_seq, header.rtsh_op, header.rtsh_id);
  line.print(
      "ifdm_index:\t\t0x%x\nifdm_devflags:\t\t0x%x\nifdm_flags:\t\t0x%x\nifdm_generation:\t0x%x\n"
      "iifdm_snmp_id:\t\t0x%x\nifdm_dinfotype:\t\t0x%x\n",
      device.ifdm_index, device.ifdm_devflags, device.ifdm_flags, device.ifdm_generation, device.ifdm_snmp_id.idx_value,
      device.ifdm_dinfotype);
  line.print("name: %.*s\n", KM_TEXT(text_view(device.ifdm_name, device.ifdm_name_len)));
  line.print("addr: %s\n", address(device.ifdm_addr, device.ifdm_addr_count).c_str());
  line.print("haddr: %s\n", address(device.ifdm_haddr, device.ifdm_haddr_count).c_str());
  line.print("altaddr: %s\n", address(device.ifdm_altaddr, device.ifdm_altaddr_count).c_str());
  line.print("ifdm_media_present:\t\t0x%x\nrtsh_info_len:\t\t0x%x\n", device.ifdm_media_present, header.rtsh_info_len);
}

int result_of(kmlib_cookie* handle, Line line) {
  if (!line.overflowed()) return 0;
  kmlib_err(handle, KMLIB_LEVEL_WARNING, "output full buffer too small for format!\n");
  return -1;
}

}  // namespace
}  // namespace kmchan::format

using namespace kmchan::format;

int kmlib_rtsm_format_full_output(kmlib_cookie* handle, char* buffer, const kmlib_rts_stat_msg* message) {
  if (buffer == nullptr || message == nullptr) return -1;
  const BufferLine line(buffer, KMLIB_FORMAT_FULL_SIZE);
  dump_socket_statistics(line, {message, message->hdr.rtsh_msglen});
  return result_of(handle, line);
}

int kmlib_ifdm_format_full_output(kmlib_cookie* handle, char* buffer, uint32_t flags, const ifdev_msg* message) {
  if (buffer == nullptr || message == nullptr) return -1;
  const BufferLine line(buffer, KMLIB_FORMAT_FULL_SIZE);
  dump_device(line, *message, flags);
  return result_of(handle, line);
}
