#include "support/call_table.h"

#include "channel/reply.h"

namespace test {

// This body runs before the base destructor closes the handles, so `handle` is still open when the
// replies are freed with it, and they are gone before the leak check.
OperationsTest::~OperationsTest() {
  for (void* reply : replies_) kmlib_msg_free(handle, reply);
}

void OperationsTest::expect_sent(const std::vector<SentRow>& rows) {
  for (const SentRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The next request gets number 2 again, which `row.request` holds; without this the numbers
    // would grow from row to row.
    handle->seq = 1;
    kernel.take_requests();
    EXPECT_EQ(row.call(), 0);
    const std::vector<Message> requests = kernel.take_requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(header_of(requests.back()), header_of(Message(row.request)));
    EXPECT_EQ(bytes_of(requests.back()), row.request);
    // An assertion that ends the table, because the next row's call would find the leftover reply
    // in the queue.
    ASSERT_EQ(kernel.queued(handle->fd), 0U) << "a reply was not read";
  }
}

void OperationsTest::expect_refused(const std::vector<FailureRow>& rows) {
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.what);
    kernel.take_requests();
    EXPECT_EQ(row.call(), row.error);
    EXPECT_TRUE(nothing_sent());
  }
}

void OperationsTest::expect_registered(const std::vector<RegistrationRow>& rows) {
  for (const RegistrationRow& row : rows) {
    SCOPED_TRACE(row.what);
    kmlib_cookie* listener = open_listener();
    EXPECT_EQ(row.call(nullptr, this, collect), KMLIB_EINVAL);
    EXPECT_EQ(row.call(handle, this, collect), KMLIB_EINVAL) << "the handle is not asynchronous";
    EXPECT_EQ(row.call(listener, this, nullptr), KMLIB_EINVAL);

    EXPECT_EQ(row.call(listener, this, collect), 0);
    std::vector<uint8_t> types;
    for (uint8_t type = 0; type < KMLIB_TYPE_COUNT; ++type) {
      if (listener->async_info->reg[type] != nullptr) types.push_back(type);
    }
    EXPECT_THAT(types, testing::UnorderedElementsAreArray(row.types));
    EXPECT_EQ(listen_bits(listener), row.listen_bits);

    // With those bits the kernel sends it the row's types, and no others but those it names.
    const bool listens = row.listen_bits != std::pair<uint32_t, uint32_t>{};
    // A row with bits {0, 0} has a handler for its types, but expects the kernel to send the
    // listener `also_heard` alone.
    std::vector<uint8_t> sent_types = listens ? row.types : std::vector<uint8_t>{};
    sent_types.insert(sent_types.end(), row.also_heard.begin(), row.also_heard.end());
    EXPECT_THAT(heard_types(listener), testing::UnorderedElementsAreArray(sent_types))
        << "the types that the kernel sends to the handle";
    // `heard_types` has left its messages queued, and draining hands them over. Types in
    // `also_heard` have no handler on this listener, so they must not turn up here.
    notifications.clear();
    drain(listener);
    std::vector<uint8_t> handled;
    for (const Notification& seen : notifications) handled.push_back(seen.header.rtsh_type);
    EXPECT_THAT(handled, testing::UnorderedElementsAreArray(listens ? row.types : std::vector<uint8_t>{}))
        << "the types that reach the handler";
    // Disowned first, or the fixture's destructor would close the listener a second time.
    kmlib_close(disown(listener));
  }
}

void OperationsTest::echo(uint8_t type) {
  kernel.serve(type, [](const Message& request) {
    return kmchan::is_get_like(request.header().rtsh_op) ? kmstandin::Answer{.replies = {request}}
                                                         : kmstandin::Answer{};
  });
}

}  // namespace test
