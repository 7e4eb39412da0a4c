// Security associations and PKI information. Keys and certificates can exceed a standard buffer, so each request is
// sized from its items.
#include <kmchan/sadb.h>

#include <climits>
#include <cstdio>

#include "async/registration.h"
#include "channel/request.h"

using namespace kmchan;

namespace {

/// What follows a message's fixed part. The size is wide because a caller's length plus a head may exceed 32 bits.
struct Item {
  const void* bytes = nullptr;
  uint64_t size = 0;

  /// None for an item that no length field can hold: appending refuses that.
  size_t room() const { return size <= UINT16_MAX ? round_up(static_cast<size_t>(size)) : 0; }
};

Item item_of(const char* text) { return text != nullptr ? Item{text, std::strlen(text) + 1} : Item{}; }

Item item_of(const kmlib_sockaddr* address) { return address != nullptr ? Item{address, address->sa_len} : Item{}; }

Item item_of(const kmlib_sa_prefix* prefix) {
  return prefix != nullptr && prefix->bits != 0 ? Item{prefix, sizeof *prefix + prefix->bits / CHAR_BIT} : Item{};
}

Item item_of(const kmlib_sa_keys* keys) {
  return keys != nullptr && keys->length != 0 ? Item{keys, sizeof *keys + uint64_t{keys->length}} : Item{};
}

/// What travels only when an association is installed.
struct Material {
  Item prefix1, keys, prefix2, address1, address2, text1, text2;

  size_t room() const {
    return prefix1.room() + keys.room() + prefix2.room() + address1.room() + address2.room() + text1.room() +
           text2.room();
  }
};

Material material_of(const kmlib_sa_info& info) {
  return {item_of(info.prefix1),  item_of(info.keys),  item_of(info.prefix2), item_of(info.address1),
          item_of(info.address2), item_of(info.text1), item_of(info.text2)};
}

template <class Message, class Length>
void append(NativeRequest<Message>& request, Length& length, const Item& item) {
  request.append(length, item.bytes, item.size);
}

/// The numbers by which the two complaints of kmlib_pkcsm_modify() are known.
constexpr int kPkiBadInput = 42;
constexpr int kPkiNoMemory = 51;

}  // namespace

int kmlib_sadbm_modify(kmlib_cookie* handle, uint8_t op, const char* name, const kmlib_sa_info* info) {
  if (handle == nullptr || info == nullptr) return KMLIB_EINVAL;
  const Item name_item = item_of(name);
  const Material material = op == KMLIB_OP_ADD || op == KMLIB_OP_CHANGE ? material_of(*info) : Material{};
  NativeRequest<kmlib_sa_msg> request(handle, KMLIB_TYPE_SA_INFO, op, Read::kNone,
                                      sizeof(kmlib_sa_msg) + name_item.room() + material.room());
  if (!request) return KMLIB_ENOMEM;
  request->index = info->index;
  request->value5 = info->value5;
  request->ifl_index = info->ifl_index;
  request->byte1 = info->byte1;
  request->byte2 = info->byte2;
  request->byte3 = info->byte3;
  request->half1 = info->half1;
  request->half2 = info->half2;
  request->direction = info->direction;
  request->spi = info->spi;
  request->value7 = info->value7;
  request->value8 = info->value8;
  request->protocol = static_cast<uint8_t>(info->protocol);
  append(request, request->name_len, name_item);
  append(request, request->prefix1_len, material.prefix1);
  append(request, request->keys_len, material.keys);
  append(request, request->prefix2_len, material.prefix2);
  append(request, request->address1_len, material.address1);
  append(request, request->address2_len, material.address2);
  append(request, request->text1_len, material.text1);
  append(request, request->text2_len, material.text2);
  return request.send();
}

int kmlib_sadbm_get(kmlib_cookie* handle, uint8_t op, const char* name, uint32_t index, uint8_t direction, uint32_t spi,
                    kmlib_sa_msg** reply) {
  if (handle == nullptr || reply == nullptr) return fail(reply, KMLIB_EINVAL);
  const Item name_item = item_of(name);
  NativeRequest<kmlib_sa_msg> request(handle, KMLIB_TYPE_SA_INFO, op, Read::kStandard,
                                      sizeof(kmlib_sa_msg) + name_item.room());
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->index = index;
  request->direction = direction;
  request->spi = spi;
  append(request, request->name_len, name_item);
  return request.get(reply);
}

int kmlib_sadbm_get_by_name(kmlib_cookie* handle, uint8_t op, const char* name, uint8_t direction, uint32_t spi,
                            kmlib_sa_msg** reply) {
  return kmlib_sadbm_get(handle, op, name, 0, direction, spi, reply);
}

int kmlib_sadbstats_get(kmlib_cookie* handle, uint8_t op, const void* data, uint16_t data_len, uint16_t selector,
                        kmlib_sadb_stats_msg** reply) {
  if (handle == nullptr || reply == nullptr || data == nullptr || data_len == 0) return fail(reply, KMLIB_EINVAL);
  NativeRequest<kmlib_sadb_stats_msg> request(handle, KMLIB_TYPE_SADB_STATS, op, Read::kStandard,
                                              sizeof(kmlib_sadb_stats_msg) + round_up(data_len));
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->selector = selector;
  request.append(request->data_len, data, data_len);
  return request.get(reply);
}

int kmlib_pkcsm_modify(kmlib_cookie* handle, uint8_t op, const kmlib_pkcs_info* info) {
  if (handle == nullptr || op != KMLIB_OP_ADD) {
    std::printf("%s(%d): Invalid input parameters \n", __func__, kPkiBadInput);
    return KMLIB_EINVAL;
  }
  if (info == nullptr || info->name == nullptr) return KMLIB_EINVAL;
  const Item name = item_of(info->name);
  size_t size = sizeof(kmlib_pkcs_msg) + name.room();
  for (const auto& [bytes, length] : info->items) size += Item{bytes, length}.room();

  NativeRequest<kmlib_pkcs_msg> request(handle, KMLIB_TYPE_PKCS_INFO, op, Read::kNone, size);
  if (!request) {
    std::printf("%s(%d): No memory \n", __func__, kPkiNoMemory);
    return KMLIB_ENOMEM;
  }
  request->value1 = info->value1;
  request->value2 = info->value2;
  for (size_t i = 0; i < KMLIB_PKCS_ITEMS; ++i) {
    request.append(request->item_len[i], info->items[i].bytes, info->items[i].length);
  }
  append(request, request->name_len, name);
  return request.send();
}

int kmlib_sadbm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_SA_INFO}, arg, handler);
}

int kmlib_pkcs_reply_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_PK_CRYPTO_SYS_REPLY}, arg, handler);
}
