// The heap observer: what it is told, and what it may leave out.
#include <gtest/gtest.h>
#include <kmhost/attach.h>
#include <kmhost/system.h>

#include <cerrno>

namespace {

TEST(Heap, AnObserverMayLeaveOutItsCallbacks) {
  void* freed = nullptr;
  const kmhost_heap_observer only_freed{
      .context = &freed,
      .may_allocate = nullptr,
      .allocated = nullptr,
      .freed = [](void* context, void* block) { *static_cast<void**>(context) = block; },
  };
  // `context` is the address of `freed`, so the callback records the last block that was released.
  kmhost_observe_heap(&only_freed);
  void* first = kmhost_malloc(8);
  void* second = kmhost_calloc(8);
  EXPECT_NE(first, nullptr) << "without a say, every allocation goes ahead";
  ASSERT_NE(second, nullptr);
  kmhost_free(first);
  EXPECT_EQ(freed, first);

  const kmhost_heap_observer only_refusing{
      .context = nullptr,
      .may_allocate = [](void*, size_t) { return 0; },
      .allocated = nullptr,
      .freed = nullptr,
  };
  // `second` was allocated under the previous observer and is released under this one, which has
  // no `freed` callback to tell.
  kmhost_observe_heap(&only_refusing);
  // Cleared first, so that the number checked below must come from the refused allocation.
  errno = 0;
  EXPECT_EQ(kmhost_calloc(8), nullptr);
  EXPECT_EQ(errno, KMLIB_ENOMEM);
  kmhost_free(second);
  // Without this, the refusing observer would stay in place for later tests in the same process.
  kmhost_observe_heap(nullptr);
}

}  // namespace
