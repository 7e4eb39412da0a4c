// The native messages of class of service.
#include <kmchan/cos.h>

#include "format/bodies.h"

namespace kmchan::format {

void print_cos_info(Line line, ByteView message) {
  // Native messages reach these printers as bytes, and read() yields the struct that they hold.
  // Nothing here walks the data behind that struct, so num_fcs is the count as the message states
  // it.
  line.print("num FCs = %u", message.read<kmlib_cos_info_msg>().num_fcs);
}

void print_cos_fabric(Line line, ByteView message) {
  line.print("entries=%u", message.read<kmlib_cos_fabric_msg>().entries);
}

void print_cos_classifier(Line line, ByteView message) {
  // One read() into a local serves all four columns; entries is the stated count, and the entries
  // themselves are not listed.
  const auto classifier = message.read<kmlib_cos_class_msg>();
  line.print("ifl=%u table=%u type=%u entries=%u", classifier.ifl, classifier.table, classifier.type,
             classifier.entries);
}

void print_cos_drop_profile(Line line, ByteView message) {
  // datasize is printed as stated, next to the entry count, and is not used to find or bound
  // anything.
  const auto profile = message.read<kmlib_cos_red_msg>();
  line.print("id=%u, num entries=%u, datasize=%u", profile.id, profile.num_entries, profile.datasize);
}

void print_cos_rewrite(Line line, ByteView message) {
  const auto rewrite = message.read<kmlib_cos_rewrite_msg>();
  line.print("ifl=%u, id=%u, type=%u, num=%u, size=%u", rewrite.ifl, rewrite.id, rewrite.type, rewrite.num,
             rewrite.size);
}

void print_cos_rate(Line line, ByteView message) {
  const auto rate = message.read<kmlib_cos_rate_msg>();
  line.print("ifl=%u, bandwidth=%u, burst=%u", rate.ifl, rate.bandwidth, rate.burst);
}

void print_cos_fragmentation_map(Line line, ByteView message) {
  const auto map = message.read<kmlib_cos_fragmap_msg>();
  line.print("ifl=%u, frag_map_id=%u, entries=%u, data-size %u", map.ifl, map.frag_map_id, map.entries, map.data_size);
}

}  // namespace kmchan::format
