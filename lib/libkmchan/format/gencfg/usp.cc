// The blobs of the security platform (USP). Only the members that traces show are known here.
#include "format/gencfg/payloads.h"

namespace kmchan::format {
namespace {

enum MinorType : uint32_t {
  kZone = 2,
  kIds = 7,
  kIflExt = 26,
  kIflExtAll = 27,
  kSslTermProfile = 88,
  kSslInitProfile = 89,
  kSslCert = 91,
  kLsys = 95,
  kSslProxyProfile = 102,
  kIpsecPerfAcceleration = 112,
  kPowerModeIpsec = 153,
  kMinorTypeCount = 155,
};

struct Zone {
  uint32_t reserved;
  char name[32];
  uint16_t id;
};
KMLIB_ASSERT_OFFSET(Zone, id, 36);

struct Screen {
  uint32_t id;
  char name[156];
  uint32_t lsys_id;
};
KMLIB_ASSERT_OFFSET(Screen, lsys_id, 160);

/// Followed by the interface's name.
struct InterfaceExtension {
  uint32_t reserved1[2];
  uint32_t id;
  uint16_t zone_id;
  uint8_t reserved2[6];
};
KMLIB_ASSERT_SIZE(InterfaceExtension, 20);

struct AllInterfacesExtension {
  uint32_t reserved;
  uint16_t zone_id;
};

/// Followed by the profile's name.
struct SslProfile {
  uint32_t reserved1[2];
  uint32_t id;
  uint8_t reserved2[156];
};
KMLIB_ASSERT_SIZE(SslProfile, 168);

constexpr size_t kCertificateNameOffset = 32;

struct LogicalSystem {
  uint32_t reserved[2];
  char name[64];
  uint32_t id;
};
KMLIB_ASSERT_OFFSET(LogicalSystem, id, 72);

struct PowerMode {
  uint16_t reserved;
  uint16_t enabled;
};

/// Fills `text` with what `write(line, blob)` writes, or with `absent` for a message without a blob.
template <class Write>
char* describe(char* text, const gencfg_msg* message, const char* absent, Write write) {
  if (text == nullptr) return nullptr;
  const BufferLine line(text, KMLIB_FORMAT_BLOBINFO_SIZE);
  if (message == nullptr || message->blob == nullptr) {
    line.print("%s", absent);
  } else {
    write(line, blob_of(*message));
  }
  return text;
}

using Describer = char*(char* text, const gencfg_msg* message);

Describer* describer_of(uint32_t minor_type) {
  switch (minor_type) {
    case kZone: return kmlib_usp_blobinfo_zone;
    case kIds: return kmlib_usp_blobinfo_ids;
    case kIflExt: return kmlib_usp_blobinfo_ifl_ext;
    case kIflExtAll: return kmlib_usp_blobinfo_ifl_ext_all;
    case kSslTermProfile:
    case kSslInitProfile:
    case kSslProxyProfile: return kmlib_usp_blobinfo_ssl_profile;
    case kSslCert: return kmlib_usp_blobinfo_ssl_cert;
    case kLsys: return kmlib_usp_blobinfo_lsys;
    case kIpsecPerfAcceleration: return kmlib_usp_blobinfo_ipsec_perf;
    case kPowerModeIpsec: return kmlib_usp_blobinfo_power_mode_ipsec;
    default: return nullptr;
  }
}

}  // namespace

void print_usp_blob(Line line, const gencfg_msg& message) {
  if (message.minor_type >= kMinorTypeCount) return line.print(" kernel id=%d", message.kid);
  char description[KMLIB_FORMAT_BLOBINFO_SIZE] = "";
  kmlib_gencfg_format_usptype_blobinfo(message.minor_type, &message, description);
  line.print(" Type %s %s", kmlib_gencfg_format_usptype(message.minor_type), description);
}

}  // namespace kmchan::format

using namespace kmchan;
using namespace kmchan::format;

int kmlib_gencfg_format_usptype_blobinfo(uint32_t minor_type, const gencfg_msg* message, char* text) {
  Describer* describer = describer_of(minor_type);
  if (describer == nullptr || message == nullptr || text == nullptr) return 0;
  describer(text, message);
  return 1;
}

char* kmlib_usp_blobinfo_zone(char* text, const gencfg_msg* message) {
  return describe(text, message, "No zone data.", [](Line line, ByteView blob) {
    const auto zone = blob.read<Zone>();
    line.print("name %.*s, id %d", KM_TEXT(text_view(zone.name)), zone.id);
  });
}

char* kmlib_usp_blobinfo_ids(char* text, const gencfg_msg* message) {
  return describe(text, message, "No screen data.", [](Line line, ByteView blob) {
    const auto screen = blob.read<Screen>();
    line.print("name %.*s, id %d, lsys id %d", KM_TEXT(text_view(screen.name)), screen.id, screen.lsys_id);
  });
}

char* kmlib_usp_blobinfo_ifl_ext(char* text, const gencfg_msg* message) {
  return describe(text, message, "No Ifl ext data.", [](Line line, ByteView blob) {
    const auto ifl = blob.read<InterfaceExtension>();
    line.print("name %.*s, id %d, zone_id %d", KM_TEXT(blob.text(sizeof ifl)), ifl.id, ifl.zone_id);
  });
}

char* kmlib_usp_blobinfo_ifl_ext_all(char* text, const gencfg_msg* message) {
  return describe(text, message, "No Ifl ext all data.", [](Line line, ByteView blob) {
    line.print("zone_id %d", blob.read<AllInterfacesExtension>().zone_id);
  });
}

char* kmlib_usp_blobinfo_ssl_profile(char* text, const gencfg_msg* message) {
  const uint32_t key = message != nullptr ? whole_key<uint32_t>(*message) : 0;
  const Scratch<> absent([&](Line line) { line.print("key %d, no profile data.", key); });
  return describe(text, message, absent.c_str(), [&](Line line, ByteView blob) {
    const auto profile = blob.read<SslProfile>();
    line.print("key %d, profile %.*s, id %d", key, KM_TEXT(blob.text(sizeof profile)), profile.id);
  });
}

char* kmlib_usp_blobinfo_ssl_cert(char* text, const gencfg_msg* message) {
  return describe(text, message, "No cert data.", [](Line line, ByteView blob) {
    line.print("cert %.*s", KM_TEXT(blob.text(kCertificateNameOffset)));
  });
}

char* kmlib_usp_blobinfo_lsys(char* text, const gencfg_msg* message) {
  return describe(text, message, "No lsys data.", [](Line line, ByteView blob) {
    const auto system = blob.read<LogicalSystem>();
    line.print("name %.*s, id %d", KM_TEXT(text_view(system.name)), system.id);
  });
}

char* kmlib_usp_blobinfo_ipsec_perf(char* text, const gencfg_msg* message) {
  return describe(text, message, "No flow_ipa data.",
                  [](Line line, ByteView blob) { line.print("%s", blob.read<uint8_t>() != 0 ? "on" : "off"); });
}

char* kmlib_usp_blobinfo_power_mode_ipsec(char* text, const gencfg_msg* message) {
  return describe(text, message, "No flow_pmi data.", [](Line line, ByteView blob) {
    line.print("%s", blob.read<PowerMode>().enabled != 0 ? "Enabled" : "Disabled");
  });
}
