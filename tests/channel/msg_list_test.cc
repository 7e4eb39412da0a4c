#include "channel/channel_test.h"

namespace test {
namespace {

class MessageLists : public ChannelTest {
 protected:
  ~MessageLists() override { kmlib_msg_list_free(handle, list); }

  void* on_heap(const Bytes& bytes) {
    return std::memcpy(kmlib_size_alloc(handle, bytes.length()), bytes.data(), bytes.size());
  }

  /// Fills a new list from a copy of `bytes`, which is freed again unless the list has taken it.
  int fill(const Bytes& bytes) {
    kmlib_msg_list_free(handle, std::exchange(list, kmlib_msg_list_alloc(handle)));
    void* buffer = on_heap(bytes);
    const int error = kmlib_msg_list_fillin(handle, list, bytes.length(), buffer);
    if (at(0) != buffer) kmlib_msg_free(handle, buffer);
    return error;
  }

  uint8_t* at(int32_t index) const { return static_cast<uint8_t*>(kmlib_msg_list_get_by_index(list, index)); }

  kmlib_msg_list_t* list = kmlib_msg_list_alloc(handle);
};

TEST_F(MessageLists, GrowByDoublingAndHoldOneTypeAndVersion) {
  EXPECT_EQ(at(0), nullptr);
  std::vector<void*> messages;
  for (int i = 0; i < 40; ++i) messages.push_back(on_heap(native(23, 24)));
  heap.take_sizes();
  for (void* message : messages) ASSERT_EQ(kmlib_msg_list_add(handle, list, message), 0);
  EXPECT_THAT(heap.take_sizes(), ElementsAre(16 * sizeof(void*), 32 * sizeof(void*), 64 * sizeof(void*)));

  EXPECT_EQ(kmlib_msg_list_add(handle, list, native(22, 24).data()), 22);
  EXPECT_EQ(kmlib_msg_list_add(handle, list, native(23, 24).put(4, 'c').data()), 22);
  EXPECT_THAT(*list, testing::FieldsAre('b', 23, 2, 40, 24, testing::_, nullptr));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(at(i), messages[i]);
  EXPECT_EQ(at(40), nullptr);
  EXPECT_EQ(at(-1), nullptr);
}

// The array may hold more slots than messages, and what lies in a slot past the count is no message of the list.
TEST_F(MessageLists, AnIndexMustBeBelowTheCount) {
  uint8_t messages[3][24];
  void* slots[] = {messages[0], messages[1], messages[2], untouched<void>()};
  const kmlib_msg_list_t filled{'b', 23, KMLIB_MSG_LIST_ADDED, 3, 1, slots, nullptr};
  EXPECT_EQ(kmlib_msg_list_get_by_index(&filled, 2), messages[2]);
  EXPECT_EQ(kmlib_msg_list_get_by_index(&filled, 3), nullptr);
  EXPECT_EQ(kmlib_msg_list_get_by_index(nullptr, 0), nullptr);
}

TEST_F(MessageLists, NativeMessagesStayInTheirBuffer) {
  ASSERT_EQ(fill(native(23, 25).put<uint16_t>(20, 25) + native(23, 100) + native(23, 24)), 0);
  EXPECT_THAT(*list, testing::FieldsAre('b', 23, 1, 3, 0, testing::_, nullptr));
  EXPECT_EQ(at(2), at(0) + 125);
  EXPECT_EQ(kmlib_msg_list_add(handle, list, native(23, 24).data()), 22);
}

TEST_F(MessageLists, FramesAreDecodedEachWithItsMask) {
  ASSERT_EQ(fill(device_frame(1) + device_frame(2, Encoding::kTagged)), 0);
  EXPECT_THAT(*list, testing::FieldsAre('j', 5, 3, 2, 0, testing::_, testing::_));
  EXPECT_EQ(index_of(at(1)), 2);
  EXPECT_EQ(list->cookies[0], nullptr);
  EXPECT_NE(list->cookies[1], nullptr);

  EXPECT_EQ(fill(device_frame(1) + with_frame_word(device_frame(2), 2, 79) + device_frame(3)), 22);
  EXPECT_EQ(list->count, 1) << "what was decoded before the error stays";
}

// A list holds messages of one type and version, each of which its reader may read up to its fixed part. Natives are
// refused before the list takes any; frames are decoded one by one, and those before the refused one stay.
TEST_F(MessageLists, RefusesWhatIsNotOneList) {
  const Bytes sound = native(23, 24);
  ifdev_msg older = device(2);
  older.ifdm_hdr.rtsh_version = 'i';
  const struct {
    Bytes buffer;
    uint16_t kept = 0;
  } rows[] = {
      {hex("00")},
      {sound + zeros(24)},
      {sound + hex("00000000")},
      {sound + native(23, 24).put<uint32_t>(8, 25)},
      {native(23, 36).put<uint32_t>(8, 12).put<uint32_t>(20, 24)},
      {hex("22500000")},
      {device_frame(1) + hex("22500000 00")},
      {with_frame_word(device_frame(1), 1, -12)},
      {sound + native(22, 24)},
      {sound + native(23, 24).put(4, 'c')},
      {native(23, 24).put<uint16_t>(20, 25)},
      {sound + native(23, 28).put<uint16_t>(20, 29)},
      {device_frame(1) + blob_frame(hex("01")), 1},
      {device_frame(1) + bytes_of(Message::framed(&older)) + device_frame(3), 1},
  };
  for (const auto& [buffer, kept] : rows) {
    EXPECT_EQ(fill(buffer), 22) << testing::PrintToString(buffer);
    EXPECT_EQ(list->count, kept);
  }
}

TEST_F(MessageLists, TheCountDoesNotWrap) {
  const Bytes message = native(23, 24);
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(kmlib_msg_list_add(handle, list, on_heap(message)), 0);
  EXPECT_EQ(kmlib_msg_list_add(handle, list, *kept() = on_heap(message)), 12);
  EXPECT_EQ(list->count, 65535);

  Bytes buffer;
  for (int i = 0; i < 65535; ++i) buffer.insert(buffer.end(), message.begin(), message.end());
  EXPECT_EQ(fill(buffer), 0);
  EXPECT_NE(at(65534), nullptr);
  EXPECT_EQ(fill(buffer + message), 12);
}

}  // namespace
}  // namespace test
