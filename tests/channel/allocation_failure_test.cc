// Each allocation of an operation fails in turn: the operation says so, nothing leaks, and the handle still works.
#include "channel/channel_test.h"

namespace test {
namespace {

// Moves a forced allocation failure through opening, requests, bulk writes, walks, registration,
// notifications and compressed blobs. A test hands its operation to fail_each as a lambda that
// makes the calls, checks the result and releases what it got. fail_each then lets the failure
// strike one allocation later in each round and compares the heap's live block count. The rounds
// share one heap, so whatever an operation keeps for later has to be allocated before fail_each
// starts, or it counts as a leak.
class AllocationFailure : public ChannelTest {
 protected:
  /// Runs `attempt` with its first allocation failing, then its second, and so on, and after each time once more with
  /// none failing. It returns whether it succeeded, checks the result itself either way, and frees what it got.
  void fail_each(const std::function<bool()>& attempt) {
    const size_t live = heap.live_blocks();
    // The loop ends by itself once skip passes the last allocation: an operation that makes two
    // fails at skip 0 and 1 and returns at skip 2.
    for (size_t skip = 0;; ++skip) {
      SCOPED_TRACE("allocation " + std::to_string(skip));
      heap.fail_allocation(skip);
      const bool succeeded = attempt();
      // A failure that was never met means the attempt had all its memory, so it must have
      // succeeded. A skip above 0 shows that at least one round did fail.
      if (!heap.end_failure()) {
        EXPECT_TRUE(succeeded);
        EXPECT_GT(skip, 0U);
        return;
      }
      EXPECT_FALSE(succeeded);
      EXPECT_TRUE(attempt());
      ASSERT_EQ(heap.live_blocks(), live);
    }
  }

  // Any error but `shortage` fails the test, yet still returns false, so calls chained with &&
  // stop at the first that fails.
  static bool succeeded(int error, int shortage = KMLIB_ENOMEM) {
    EXPECT_THAT(error, testing::AnyOf(0, shortage));
    return error == 0;
  }

  /// Blobs are runs of one byte, so a count and that byte describe them.
  static void use_compression(kmlib_cookie* on) {
    const kmlib_blob_fn compress = [](void* out, uint32_t* out_len, const void* in, uint32_t in_len) {
      // The length is kept in one byte, so a run has 1 to 255 bytes: 100 bytes of 7 become the two
      // bytes 100 and 7.
      const uint8_t run[] = {static_cast<uint8_t>(in_len), *static_cast<const uint8_t*>(in)};
      std::memcpy(out, run, *out_len = sizeof run);
      return 0;
    };
    const kmlib_blob_fn decompress = [](void* out, uint32_t* out_len, const void* in, uint32_t) {
      const auto* run = static_cast<const uint8_t*>(in);
      std::memset(out, run[1], *out_len = run[0]);
      return 0;
    };
    kmlib_init_blob_compression(on, compress, decompress);
  }

  /// Differs from attempt to attempt, so that a reply left over from a failed one would show.
  uint8_t serial = 0;
};

TEST_F(AllocationFailure, Opening) {
  fail_each([&] {
    kmlib_cookie* opened = kmlib_open_set_liberr(1, this, note_report);
    EXPECT_TRUE(opened != nullptr || errno == KMLIB_ENOMEM);
    kmlib_close(opened);
    return opened != nullptr;
  });
  EXPECT_THAT(take_system_log(),
              ElementsAre(std::pair(3, "kmlib: ERROR Failed to allocate memory for kmlib_cookie\n\n"),
                          std::pair(3, "kmlib: ERROR Failed to allocate memory for kmlib cookie read_buffer\n\n")));
  EXPECT_THAT(reports, ElementsAre("WARNING Malloc failure for version_info"));
}

TEST_F(AllocationFailure, AGet) {
  fail_each([&] {
    auto* reply = untouched<ifdev_msg>();
    const bool success = succeeded(kmlib_ifdm_get_by_index(handle, ++serial, KMLIB_OP_GET, &reply, nullptr));
    EXPECT_TRUE(success ? reply->ifdm_index == serial : reply == nullptr);
    kmlib_msg_idl_release(handle, reply, nullptr);
    return success;
  });
  EXPECT_THAT(reports, ElementsAre("ERROR Allocation Failure for (16384) bytes", "ERROR Allocation Failure"));
}

TEST_F(AllocationFailure, AnExchangeThroughTheStandardRead) {
  fail_each([&] {
    const ifdev_msg request = device(++serial);
    // Starts as null because a failed write skips the read, and then nothing else would set it.
    void* reply = nullptr;
    const bool success = succeeded(kmlib_msg_write_idl(handle, &request, nullptr)) &&
                         succeeded(kmlib_msg_read_idl(handle, &reply, nullptr));
    EXPECT_TRUE(success ? index_of(reply) == serial : reply == nullptr);
    kmlib_msg_idl_release(handle, reply, nullptr);
    return success;
  });
}

TEST_F(AllocationFailure, ANativeExchange) {
  fail_each([&] {
    void* reply = untouched<void>();
    const bool success = succeeded(kmlib_async_opaque_handle(handle, 1, "x", 1, &reply, 0, KMLIB_OPAQUE_WANTS_REPLY));
    EXPECT_EQ(reply != nullptr, success);
    kmlib_msg_free(handle, reply);
    return success;
  });
}

TEST_F(AllocationFailure, ABulkWrite) {
  // Skip 0 stops the call at wbuf; skip 1 lets wbuf through and stops it at rbuf.
  for (const size_t skip : {0, 1}) {
    heap.fail_allocation(skip);
    EXPECT_EQ(kmlib_set_sync_mode(handle, 1), -1);
  }
  EXPECT_THAT(reports, ElementsAre("ERROR kmlib_set_sync_mode: Failed to allocate wbuf",
                                   "ERROR kmlib_set_sync_mode: Failed to allocate rbuf"));
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);

  std::vector<std::string> failures;
  fail_each([&] {
    Batch batch(handle, 3);
    // The write gives 0 even when memory runs out; the shortage shows in the entry it struck.
    EXPECT_EQ(batch.write(), 0);
    if (batch.outcome() == "1 2 3") return true;
    failures.push_back(batch.outcome());
    return false;
  });
  // Entries before the failure keep their replies and those after it get none: at skip 1 the first
  // is answered, the second has error 12 and the third is untouched.
  EXPECT_THAT(failures, ElementsAre("r12 - -", "1 r12 -", "1 2 r12"));
}

TEST_F(AllocationFailure, AWalk) {
  for (const Bytes& devices : {device_frame(1) + device_frame(2), native(5, 24) + native(5, 24)}) {
    // The capture copies the bytes, so the variable stays readable after the loop's list is gone.
    kernel.set_variable({4, 17, 0, 0, 3, 1}, [=] { return devices; });
    fail_each([&] {
      auto* list = untouched<kmlib_msg_list_t>();
      const bool success = succeeded(kmlib_ifdm_get_all(handle, &list));
      EXPECT_TRUE(success ? list->count == 2 : list == nullptr);
      kmlib_msg_list_free(handle, list);
      return success;
    });
  }
}

TEST_F(AllocationFailure, Registering) {
  fail_each([&] {
    bool success = succeeded(kmlib_create_async_context(handle), -1) && succeeded(listen(handle, 5), -1);
    if (success) {
      const int error = kmlib_async_subtype_handler_register(handle, 85, 0, 4, 24, 1, 0, 0, this, collect);
      // This registration may tell of a shortage by -1 or by the error code itself; both are
      // accepted.
      success = succeeded(error, error == -1 ? -1 : KMLIB_ENOMEM);
    }
    // Checked before the context is destroyed, since that call could change errno.
    EXPECT_TRUE(success || errno == KMLIB_ENOMEM);
    // Runs even when the creation failed, and must still give 0.
    EXPECT_EQ(kmlib_destroy_async_context(handle), 0);
    return success;
  });
  const std::string no_slot = "ERROR async registration allocation failed Cannot allocate memory\n";
  EXPECT_THAT(reports,
              ElementsAre("FATAL ERROR async context creation failed Cannot allocate memory",
                          "FATAL ERROR async info allocation failed Cannot allocate memory\n", no_slot, no_slot));
}

TEST_F(AllocationFailure, Notifications) {
  kmlib_cookie* listener = open_listener();
  use_compression(listener);
  for (const uint8_t type : {4, 5, 72}) ASSERT_EQ(listen(listener, type), 0);
  heap.fail_allocation();
  EXPECT_EQ(kmlib_async_event_process(listener), -1);
  EXPECT_EQ(errno, 12);
  EXPECT_THAT(reports, ElementsAre("ERROR kmlib_size_alloc failed!\n"));
  // Run once with no failure, so that the allocation that just failed is made before fail_each
  // counts blocks and its skip 0 strikes the first notification.
  kmlib_async_event_process(listener);

  std::vector<std::vector<int>> survivors;
  fail_each([&] {
    // All three notifications arrive in one message. The blob's two bytes, hex 40 07, expand to 64
    // bytes of 7.
    inject(listener, native(4, 24, listener->seq) + device_frame(1) +
                         blob_frame(hex("40 07"), Encoding::kFixed, KMLIB_GENCFG_FLAG_COMPRESSED));
    EXPECT_EQ(kmlib_async_event_process(listener), 0);
    const std::vector<int> types = take_types();
    if (types.size() == 3) return true;
    EXPECT_EQ(errno, 12);
    survivors.push_back(types);
    return false;
  });
  // Losing one notification does not stop the others. Type 72 is lost in two rounds because the
  // compressed blob takes two allocations, where the others take one each.
  EXPECT_EQ(survivors, (decltype(survivors){{5, 72}, {4, 72}, {4, 5}, {4, 5}}));
}

TEST_F(AllocationFailure, ACompressedBlob) {
  use_compression(handle);
  fail_each([&] {
    // The key is also the blob's fill byte, so an object stored by an earlier attempt cannot pass
    // for this one.
    const uint8_t key = ++serial;
    const Bytes blob(100, key);
    kmlib_gencfg_req wanted{.major_type = 19, .key_len = 1, .key = &key, .flags = KMLIB_GENCFG_FLAG_KEY};
    kmlib_gencfg_req object = wanted;
    object.blob = blob.data(), object.blob_len = blob.length(), object.flags |= KMLIB_GENCFG_FLAG_COMPRESSED;

    gencfg_msg* reply = nullptr;
    const bool success = succeeded(kmlib_gencfg_add(handle, &object)) &&
                         succeeded(kmlib_gencfg_get(handle, &wanted, KMLIB_OP_GET, &reply, nullptr));
    // The add must leave the caller's pointer on the uncompressed data, whether it succeeds or
    // fails.
    EXPECT_EQ(object.blob, blob.data());
    // A failed get may still hand back a reply, with an empty blob, so the release below is needed
    // on both paths.
    EXPECT_TRUE(success ? Bytes(reply->blob, reply->blob_len) == blob : reply == nullptr || reply->blob_len == 0);
    kmlib_msg_idl_release(handle, reply, nullptr);
    return success;
  });
}

}  // namespace
}  // namespace test
