// Making a handle asynchronous, and registering handlers on it.
#include "channel/channel_test.h"

#include <csignal>

namespace test {
namespace {

// The wrappers pass the fixture as the handler's context and hand back the library's result
// unchecked, so that a test can expect a refusal as well as a success.
class Registration : public ChannelTest {
 protected:
  int listen_with(uint8_t type, uint32_t word0, uint32_t word1) {
    return kmlib_setup_async_registration(handle, type, word0, word1, this, collect);
  }

  /// For messages whose byte 24 is one of four subtypes.
  int listen_to_subtype(uint8_t type, uint8_t subtype, bool all = false) {
    // With four subtypes the valid ones are 0 to 3, so 4 is refused with 22. With `all` set that
    // limit is not applied: 200 is accepted.
    return kmlib_async_subtype_handler_register(handle, type, subtype, 4, 24, all, 0, 0x10, this, collect);
  }

  /// Ends the event loop with the first notification.
  static void collect_and_stop(kmlib_cookie* listener, void* test, void* message, uint32_t native_type) {
    collect(listener, test, message, native_type);
    // This destroys the record while its own handler is still running; the loop must then return 0
    // and not wait for more.
    kmlib_destroy_async_context(listener);
  }
};

TEST_F(Registration, AHandleIsMadeAsynchronousOnceAtATime) {
  evContext context{};
  EXPECT_EQ(listen(handle, 5), 22);
  EXPECT_EQ(kmlib_input_async_register(handle), 22);
  // With no record there is nothing to destroy, and that counts as success.
  EXPECT_EQ(kmlib_destroy_async_context(handle), 0);

  int fd = -1;
  ASSERT_EQ(kmlib_set_async_info_nocontext(handle, &fd), 0);
  EXPECT_EQ(fd, handle->fd);
  EXPECT_EQ(handle->num_read_msg, 0);
  // While a record exists, both ways of giving the handle a context are refused. This record was
  // made without one, so there is none to get or to run a loop on either.
  EXPECT_EQ(kmlib_create_async_context(handle), 22);
  EXPECT_EQ(kmlib_set_async_context(handle, context), 22);
  EXPECT_EQ(kmlib_get_async_context(handle, &context), 22);
  EXPECT_EQ(kmlib_async_event_loop(handle), 22);

  // A hook that returns nonzero vetoes the destruction: its value becomes the result and the
  // record stays, so the hook has to be cleared before the record can go.
  handle->async_info->destroy_hook = [](kmlib_cookie*) { return 16; };
  EXPECT_EQ(kmlib_destroy_async_context(handle), 16);
  ASSERT_NE(handle->async_info, nullptr);
  handle->async_info->destroy_hook = nullptr;
  EXPECT_EQ(kmlib_destroy_async_context(handle), 0);

  kernel.fail(Call::kGetOption, KMLIB_EBUSY);
  EXPECT_EQ(kmlib_create_async_context(handle), -1);
  EXPECT_THAT(reports, ElementsAre("ERROR failed to get rtsock sequence number Device busy"));
}

TEST_F(Registration, ItsOwnContextStartsAtTheKernelsNumber) {
  for (const auto loop : {kmlib_async_event_loop, kmlib_async_event_loop_sighdl}) {
    // A number unlike the kernel's: a context that counted on from it would report the first
    // notification as out of sequence, and the reports must stay empty.
    handle->seq = 500;
    ASSERT_EQ(kmlib_create_async_context(handle), 0);
    EXPECT_EQ(handle->num_read_msg, 10);
    // The handler destroys the record as it ends the loop, which lets the second pass create a
    // context on the same handle.
    ASSERT_EQ(kmlib_async_opaque_register(handle, this, collect_and_stop, nullptr), 0);
    kernel.notify(Message(native(79, 32)));
    EXPECT_EQ(loop(handle), 0);
    EXPECT_THAT(take_types(), ElementsAre(79));
  }
  EXPECT_THAT(reports, IsEmpty());
  EXPECT_THAT(option(9), IsEmpty());
}

/// The handle that the signal handler below stops.
kmlib_cookie* stopped_by_signal = nullptr;

TEST_F(Registration, ASignalHandlerEndsTheLoopThatRunsHandlersBetweenRounds) {
  ASSERT_EQ(kmlib_create_async_context(handle), 0);
  const kmlib_async_handler raise_signal = [](kmlib_cookie* listener, void* test, void* message, uint32_t native_type) {
    collect(listener, test, message, native_type);
    std::raise(SIGUSR1);  // blocked while the handler runs
    // The signal is only pending here, so the record outlives the rest of the handler; it goes
    // once the loop lets the signal in.
    EXPECT_NE(listener->async_info, nullptr);
  };
  ASSERT_EQ(kmlib_async_opaque_register(handle, this, raise_signal, nullptr), 0);
  // A signal handler receives nothing but the signal's number, so the handle reaches it through
  // this variable, set before the signal can be raised.
  stopped_by_signal = handle;
  const auto before = std::signal(SIGUSR1, [](int) { kmlib_destroy_async_context(stopped_by_signal); });
  kernel.notify(Message(native(79, 32)));

  EXPECT_EQ(kmlib_async_event_loop_sighdl(handle), 0);
  std::signal(SIGUSR1, before);
  EXPECT_THAT(take_types(), ElementsAre(79));
  EXPECT_EQ(handle->async_info, nullptr);
}

TEST_F(Registration, TheDaemonsContextServesSeveralHandlesAndOutlivesThem) {
  evContext context;
  ASSERT_EQ(__evCreate(&context), 0);
  for (kmlib_cookie* listener : {handle, open_handle()}) {
    ASSERT_EQ(kmlib_set_async_context(listener, context), 0);
    ASSERT_EQ(kmlib_input_async_register(listener), 0);
    ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect_and_stop), 0);
  }
  // Both handles hear this one frame, and each handler destroys its own handle's record, hence two
  // notifications of type 5.
  kernel.notify(Message(device_frame(1)));
  EXPECT_EQ(__evMainLoop(context), 0);
  EXPECT_THAT(take_types(), ElementsAre(5, 5));
  // Destroying the records leaves the context to its creator, who still has to destroy it.
  EXPECT_EQ(__evDestroy(context), 0);
}

TEST_F(Registration, SlotsAreFilledOnceAndListenBitsOnlyAdded) {
  ASSERT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
  EXPECT_EQ(listen_with(109, 0x80, 0), 22);
  EXPECT_EQ(kmlib_setup_async_registration_idl(handle, 5, 0x80, 0, this, nullptr), 22);
  EXPECT_EQ(listen_with(108, 0x1, 0x2), 0);
  EXPECT_EQ(listen_with(108, 0x80, 0), 22);

  // The failure waits for the next option that is really set. Type 6 asks only for 0x2, which type
  // 108 has set, so type 7 meets it.
  kernel.fail(Call::kSetOption, KMLIB_EPERM);
  EXPECT_EQ(listen_with(6, 0, 0x2), 0) << "bits that are set already are not sent again";
  EXPECT_EQ(listen_with(7, 0x80, 0), -1);
  EXPECT_THAT(reports, ElementsAre("ERROR failed to set listen bit Operation not permitted"));
  EXPECT_EQ(listen_with(7, 0, 0x4), 0);
  // Word 0 holds type 108's 0x1, and word 1 its 0x2 with type 7's 0x4. The 0x80 of the refused
  // calls is in neither.
  EXPECT_EQ(listen_bits(handle), std::pair(0x1U, 0x6U));
}

TEST_F(Registration, AFailedSelectionLeavesTheSocketUnselected) {
  ASSERT_EQ(kmlib_create_async_context(handle), 0);
  heap.fail_allocation();
  EXPECT_EQ(listen_with(5, 0, 1), -1);
  heap.fail_allocation();
  EXPECT_EQ(kmlib_input_async_register(handle), -1);
  EXPECT_EQ(handle->async_info->state, 1);
  EXPECT_THAT(option(1), IsEmpty());
  // The same type registers now, so the failed attempt did not keep its slot.
  EXPECT_EQ(listen_with(5, 0, 1), 0);
  EXPECT_EQ(handle->async_info->state, 3);
}

TEST_F(Registration, TheDaemonsDescriptorCanBeWatchedInsteadOfTheSocket) {
  ASSERT_EQ(kmlib_create_async_context(handle), 0);
  ASSERT_EQ(kmlib_set_async_mode(handle, 0x4001), 0);
  EXPECT_EQ(listen(handle, 5), 22);

  const kmlib_cookie* other = open_handle();
  const evFileFunc stop = [](evContext, void* listener, int, int) {
    return kmlib_destroy_async_context(static_cast<kmlib_cookie*>(listener));
  };
  // The handle is given only a pointer to this, so it has to live until the loop has ended.
  const kmlib_alt_select alternative{.callback = stop, .fd = other->fd};
  handle->alt_select = &alternative;
  ASSERT_EQ(listen(handle, 5), 0);
  // Both descriptors have a frame waiting, but only the other one is watched: its callback ends
  // the loop, and the handle's own frame reaches no handler.
  inject(handle, device_frame(1));
  inject(other, device_frame(1));
  EXPECT_EQ(kmlib_async_event_loop(handle), 0);
  EXPECT_THAT(notifications, IsEmpty());
}

TEST_F(Registration, RefusedSubtypesLeaveTheSlotFree) {
  ASSERT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
  EXPECT_EQ(listen_to_subtype(109, 0), 22);
  EXPECT_EQ(listen_to_subtype(85, 4), 22);
  kernel.fail(Call::kSetOption, KMLIB_EPERM);
  EXPECT_EQ(listen_to_subtype(85, 0), -1);
  // A plain registration of type 85 succeeds only if neither the bad subtype nor the failed option
  // took the slot.
  EXPECT_EQ(listen(handle, 85), 0);
}

TEST_F(Registration, SubtypesAreDispatchedByTheirByte) {
  ASSERT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
  ASSERT_EQ(listen_to_subtype(85, 2), 0);
  EXPECT_EQ(listen_to_subtype(85, 1), 0) << "accepted, and without effect";
  ASSERT_EQ(listen_to_subtype(86, 200, true), 0);

  const auto notify = [&](uint8_t type, uint8_t subtype) {
    // At 25 bytes the message is just long enough to have a byte 24.
    kernel.notify(handle->fd, Message(native(type, 25).put(24, subtype)));
  };
  // Of these, 2 is delivered, 1 is valid but has no handler and is passed over silently, and 4 is
  // reported as invalid.
  for (const uint8_t subtype : {1, 2, 4}) notify(85, subtype);
  for (const uint8_t subtype : {0, 3}) notify(86, subtype);
  // One byte shorter, the message ends before its subtype, so it is reported and not dispatched.
  kernel.notify(handle->fd, Message(native(85, 24)));
  drain(handle);

  ASSERT_EQ(notifications.size(), 3U);
  // Subtype 1 took number 1 of the stream, so the first one delivered carries 2.
  EXPECT_EQ(notifications[0].header.rtsh_seq, 2U);
  EXPECT_EQ(notifications[0].native_type, 85U);
  EXPECT_THAT(take_types(), ElementsAre(85, 86, 86));
  const std::string received = "ERROR received async message with ";
  EXPECT_THAT(reports,
              ElementsAre(received + "invalid subtype msg_type = 85 subtype offset=24 msglen=25 subtype = 4\n",
                          received + "length < needed for subtype msg_type = 85 subtype offset=24 msglen=24\n"));
}

}  // namespace
}  // namespace test
