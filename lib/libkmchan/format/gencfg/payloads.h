// The printers of generic-configuration blobs, one for each major type that has a text.
#pragma once

#include <kmchan/format_gencfg.h>

#include "format/line.h"

namespace kmchan::format {

inline ByteView blob_of(const gencfg_msg& message) { return {message.blob, message.blob_len}; }
inline ByteView key_of(const gencfg_msg& message) { return {message.key, message.key_len}; }

void print_cos_blob(Line line, const gencfg_msg& message);
void print_firewall_blob(Line line, const gencfg_msg& message);

}  // namespace kmchan::format
