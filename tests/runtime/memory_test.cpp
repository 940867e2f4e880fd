// Memory, handles, the allocation registry, the critical region and file forwards.
#include "runtime_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "kvd_memory.h"

using runtimetest::ConsoleCapture;

namespace {

// Builds the exact text expected for one registry report. %lx prints the pointer as bare lowercase
// hex, so a null pointer with size 4 and pool 0 ends in "ptr=0 size=4 pool=0 (NULL)".
std::string line(const char *fn, void *p, long size, long pool, const char *what) {
    char buf[256];
    snprintf(buf, sizeof buf, "%s ptr=%lx size=%ld pool=%ld (%s)", fn, (unsigned long)p, size, pool,
             what);
    return buf;
}

class Registry : public ::testing::Test {
  protected:
    // The level is set after initialize() because a "memdebug" line in the configuration can set
    // it during start-up. The capture is a member and already open by then, so start-up messages
    // would land in it too.
    void SetUp() override {
        initialize();
        _kvd_memreg = 1;
    }
    // The level is a global: left at 1, it would keep the registry on for later tests in the same
    // process.
    void TearDown() override { _kvd_memreg = 0; }
    ConsoleCapture console;
};

TEST_F(Registry, MatchingPairsAreSilent) {
    void *a = kvd_getbytes(100);
    void *b = kvd_newptr(50);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // kvd_freebytes must be told the allocated size, while kvd_disposeptr takes none; both have to
    // match their entry to stay silent.
    kvd_freebytes(a, 100);
    kvd_disposeptr(b);
    EXPECT_TRUE(console.texts().empty());
}

TEST_F(Registry, MismatchedFreesAreReported) {
    void *a = kvd_getbytes(100);
    kvd_freebytes(a, 64);
    void *b = kvd_getbytes(32);
    // kvd_disposeptr reports size 0 and pool 1. Only the pool line is expected although 32 bytes
    // were registered, so an unknown size of 0 is not compared.
    kvd_disposeptr(b);
    // A kvd_newptr block freed as pool 0 mismatches both pool and size.
    void *c = kvd_newptr(16);
    kvd_freebytes(c, 8);
    // The whole list is compared, so extra lines and a changed order fail too: for c the pool is
    // reported before the size.
    EXPECT_EQ(console.texts(),
              (std::vector<std::string>{
                  line("kvd_memory_unregister", a, 64, 0, "MISMATCHED SIZE"),
                  line("kvd_memory_unregister", b, 0, 1, "MISMATCHED POOL"),
                  line("kvd_memory_unregister", c, 8, 0, "MISMATCHED POOL"),
                  line("kvd_memory_unregister", c, 8, 0, "MISMATCHED SIZE"),
              }));
}

TEST_F(Registry, BlocksFromBeforeTheRegistryHaveNoEntry) {
    _kvd_memreg = 0;
    void *a = kvd_getbytes(10);
    _kvd_memreg = 1;
    // The size is right, yet the free is reported, because a was allocated while the level was 0
    // and so was not entered.
    kvd_freebytes(a, 10);
    kvd_memory_unregister(nullptr, 4, 1);
    kvd_memory_register(nullptr, 4, 0);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{
                                   line("kvd_memory_unregister", a, 10, 0, "NO REGISTERED ENTRY"),
                                   line("kvd_memory_unregister", nullptr, 4, 1, "NULL"),
                                   line("kvd_memory_register", nullptr, 4, 0, "NULL"),
                               }));
}

TEST_F(Registry, RedundantRegistrationIsReportedFromLevelTwo) {
    // Taken straight from sysmem, so the entries for p are just the ones this test makes by hand.
    void *p = sysmem_newptr(8);
    kvd_memory_register(p, 8, 0);
    kvd_memory_register(p, 9, 0);  // replaced silently at level 1
    EXPECT_TRUE(console.texts().empty());
    _kvd_memreg = 2;
    kvd_memory_register(p, 10, 1);
    EXPECT_EQ(console.texts(),
              (std::vector<std::string>{
                  line("kvd_memory_register", p, 10, 1, "REDUNDANT MEMORY"),
                  "could be memory leak of harmless mismatch of kvd_getbytes(), with zav freebytes()",
              }));
    console.clear();
    // The newest entry counts.
    kvd_memory_unregister(p, 10, 1);
    // Silence shows that the reported registration still replaced the entry: a kept size of 9 or
    // pool 0 would print a mismatch here.
    EXPECT_TRUE(console.texts().empty());
    sysmem_freeptr(p);
}

TEST_F(Registry, LargeSizesAndHighAddressesPrintInFull) {
    // A made-up address that is looked up and printed but not dereferenced.
    void *p = (void *)(uintptr_t)0x7f0012345678ull;
    // Needs a 64-bit long: cut to 32 bits, 4886718345 would print as 591751049.
    long big = 0x123456789L;
    kvd_memory_unregister(p, big, 0);
    ASSERT_EQ(console.texts().size(), 1u);
    EXPECT_EQ(console.texts()[0],
              "kvd_memory_unregister ptr=7f0012345678 size=4886718345 pool=0 (NO REGISTERED ENTRY)");
}

TEST_F(Registry, WorkerThreadsAllocateConcurrently) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++)
        workers.emplace_back([] {
            for (int i = 0; i < 500; i++) {
                void *a = kvd_getbytes(24 + i % 7);
                void *b = kvd_newptr(8);
                // Repeats the size expression of the allocation (24 to 30 bytes), so any line on
                // the console comes from entries lost or mixed up between threads, not from the
                // sizes.
                kvd_freebytes(a, 24 + i % 7);
                kvd_disposeptr(b);
            }
        });
    for (auto &w : workers) w.join();
    EXPECT_TRUE(console.texts().empty());
}

TEST(Memory, CopyHandlesAndTheCriticalRegion) {
    initialize();
    char src[8] = "korvid", dst[8] = {};
    // Seven bytes are the six letters and the terminating zero.
    kvd_copy_bytes(dst, src, 7);
    EXPECT_STREQ(dst, "korvid");
    EXPECT_EQ(kvd_freemem(), 0);

    zav_handle h = kvd_handle_new(16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(kvd_handle_size_get(h), 16);
    EXPECT_EQ(kvd_handle_size_set(h, 64), 0);
    EXPECT_EQ(kvd_handle_size_get(h), 64);
    kvd_handle_lock(h, 1);
    // The call answers the previous state: 1 from the lock above, although it unlocks.
    EXPECT_EQ(kvd_handle_lock(h, 0), 1);
    kvd_handle_free(h);

    // The region is recursive and shared with other threads.
    int shared = 0;
    // Entered twice by one thread, which would hang on a region that is not recursive. It takes
    // two exits to let the other thread in.
    kvd_global_critical_enter();
    kvd_global_critical_enter();
    std::thread other([&] {
        kvd_global_critical_enter();
        shared++;
        kvd_global_critical_exit();
    });
    shared++;
    kvd_global_critical_exit();
    kvd_global_critical_exit();
    // The join has to follow both exits, since the other thread waits for the region and would
    // otherwise not end.
    other.join();
    EXPECT_EQ(shared, 2);
}

TEST(Files, ForwardsAndANegativeLength) {
    initialize();
    char path[] = "/tmp/kvd_file_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp is used to create a unique, empty file; the test works on it through its own handle.
    close(fd);
    zav_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile(path, 0, &fh, ZAV_READWRITE_PERM), 0);
    // The count goes in and out: bytes wanted before the call, bytes moved after it.
    long n = 5;
    EXPECT_EQ(kvd_file_fswrite(fh, &n, "hello"), 0);
    EXPECT_EQ(n, 5);
    long len = -1, pos = -1;
    EXPECT_EQ(kvd_file_geteof(fh, &len), 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(kvd_file_setfpos(fh, ZAV_SYSFILE_FROMSTART, 1), 0);
    EXPECT_EQ(kvd_file_getfpos(fh, &pos), 0);
    EXPECT_EQ(pos, 1);
    char buf[8] = {};
    n = 3;
    // Three bytes from position 1 of "hello" are "ell"; the zeroed buffer supplies the terminator.
    EXPECT_EQ(kvd_file_fsread(fh, &n, buf), 0);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(buf, "ell");
    // A negative length is accepted and empties the file: the end moves from 5 to 0.
    EXPECT_EQ(kvd_file_seteof(fh, -5), 0);
    EXPECT_EQ(kvd_file_geteof(fh, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(kvd_file_fsclose(fh), 0);
    unlink(path);
}

}  // namespace
