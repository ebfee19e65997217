// The byte ring of the status-event capture: its bound, wrap, all-or-nothing
// pops and purges, and its allocation.
#include <cstring>
#include <numeric>
#include <vector>

#include "byte_fifo.h"
#include "kstub/testing.h"

namespace {

// Exercises the byte ring through its alloc, push, pop, purge, reset and free calls, checking the
// returned byte counts and also the raw in, out and buffer fields. Each test allocates its own
// ring and frees it at the end, so no ring state passes between tests. Counting sequences serve as
// data, so a lost, repeated or misplaced byte shows up in a comparison.
constexpr gfp_t kGfpKernel = 0xD0, kGfpDma = 0x01;

std::vector<u8> Bytes(u32 n, u8 first) {
    std::vector<u8> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

KSTUB_TEST(ByteFifo, HoldsOneByteLessThanItsStorage) {
    ByteFifo *f = fifo_alloc(4096, kGfpKernel);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(__fifo_usage(f), 0u);
    EXPECT_EQ(__fifo_balance(f), 4095u);
    u8 event[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 511 events of 8 bytes make 4088, which leaves 4095 - 4088 = 7 free, one short of another
    // event.
    for (int i = 0; i < 511; ++i) ASSERT_EQ(__fifo_push(f, event, 8), 8u) << i;
    EXPECT_EQ(__fifo_balance(f), 7u);
    EXPECT_EQ(__fifo_push(f, event, 8), 0u); // 8 bytes of storage empty, 7 free
    EXPECT_EQ(__fifo_usage(f), 4088u);
    u8 out[8];
    EXPECT_EQ(__fifo_pop(f, out, 8, 1), 8u);
    // The pop moved out to 8, so this push fills offsets 4088 to 4095 and in wraps to 0; usage is
    // then (0 - 8) mod 4096 = 4088.
    EXPECT_EQ(__fifo_push(f, event, 8), 8u);
    EXPECT_EQ(__fifo_usage(f), 4088u);
    fifo_free(f);
}

KSTUB_TEST(ByteFifo, APushAndAPopWrapAtTheEndOfTheStorage) {
    ByteFifo *f = fifo_alloc(16, kGfpKernel);
    ASSERT_NE(f, nullptr);
    std::vector<u8> first = Bytes(10, 100), out(10);
    ASSERT_EQ(__fifo_push(f, first.data(), 10), 10u);
    ASSERT_EQ(__fifo_pop(f, out.data(), 10, 1), 10u); // indexes now at 10
    ASSERT_EQ(f->in, 10u);

    std::vector<u8> wrapped = Bytes(9, 1);
    // Starting at 10, six bytes fill offsets 10 to 15 and three go to 0 to 2, so in ends at 19 -
    // 16 = 3.
    ASSERT_EQ(__fifo_push(f, wrapped.data(), 9), 9u);
    EXPECT_EQ(f->in, 3u);
    EXPECT_EQ(std::vector<u8>(f->buffer + 10, f->buffer + 16), Bytes(6, 1));
    EXPECT_EQ(std::vector<u8>(f->buffer, f->buffer + 3), Bytes(3, 7));
    std::vector<u8> back(9);
    ASSERT_EQ(__fifo_pop(f, back.data(), 9, 1), 9u);
    EXPECT_EQ(back, wrapped);
    // A pop that empties the ring leaves the indexes where they are, unlike a purge of everything
    // used.
    EXPECT_EQ(f->out, 3u);
    EXPECT_EQ(__fifo_usage(f), 0u);
    fifo_free(f);
}

KSTUB_TEST(ByteFifo, PopsAndPurgesTakeTheWholeLengthOrNothing) {
    ByteFifo *f = fifo_alloc(16, kGfpKernel);
    ASSERT_NE(f, nullptr);
    // The 0xEE filler reveals a refused pop that still copied something out.
    std::vector<u8> data = Bytes(6, 40), out(8, 0xEE);
    EXPECT_EQ(__fifo_push(f, data.data(), 0), 0u);
    ASSERT_EQ(__fifo_push(f, data.data(), 6), 6u);

    EXPECT_EQ(__fifo_pop(f, out.data(), 7, 1), 0u); // more than is there
    EXPECT_EQ(out, std::vector<u8>(8, 0xEE));
    EXPECT_EQ(__fifo_pop(f, out.data(), 0, 1), 0u);
    EXPECT_EQ(__fifo_pop(f, out.data(), 4, 0), 4u); // a look: the bytes stay
    EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 4), Bytes(4, 40));
    EXPECT_EQ(__fifo_usage(f), 6u);

    EXPECT_EQ(__fifo_purge(f, 7), 0u);
    EXPECT_EQ(__fifo_purge(f, 0), 0u);
    EXPECT_EQ(__fifo_purge(f, 2), 2u);
    EXPECT_EQ(f->out, 2u);
    // The purge dropped 40 and 41, so the next byte out is 42.
    EXPECT_EQ(__fifo_pop(f, out.data(), 1, 1), 1u);
    EXPECT_EQ(out[0], 42);
    // Before this, out is 3 and in is 6; merely advancing out would leave both at 6, not 0.
    EXPECT_EQ(__fifo_purge(f, 3), 3u); // exactly what is used: back to the start
    EXPECT_EQ(f->in, 0u);
    EXPECT_EQ(f->out, 0u);

    ASSERT_EQ(__fifo_push(f, data.data(), 6), 6u);
    __fifo_reset(f);
    EXPECT_EQ(__fifo_usage(f), 0u);
    EXPECT_EQ(f->in, 0u);
    fifo_free(f);
}

KSTUB_TEST(ByteFifo, EachOpenersRingKeepsItsOwnState) {
    ByteFifo *a = fifo_alloc(32, kGfpKernel), *b = fifo_alloc(32, kGfpKernel);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<u8> ea = Bytes(8, 1), eb = Bytes(8, 9), out(8);
    ASSERT_EQ(__fifo_push(a, ea.data(), 8), 8u);
    ASSERT_EQ(__fifo_push(b, eb.data(), 8), 8u);
    // Ring a now holds ea then eb, so its later pop must return ea, the older bytes.
    ASSERT_EQ(__fifo_push(a, eb.data(), 8), 8u);
    EXPECT_EQ(__fifo_usage(a), 16u);
    EXPECT_EQ(__fifo_usage(b), 8u);
    ASSERT_EQ(__fifo_pop(b, out.data(), 8, 1), 8u);
    EXPECT_EQ(out, eb);
    ASSERT_EQ(__fifo_pop(a, out.data(), 8, 1), 8u);
    EXPECT_EQ(out, ea);
    EXPECT_EQ(__fifo_usage(b), 0u);
    fifo_free(a);
    fifo_free(b);
}

KSTUB_TEST(ByteFifo, AllocatesStorageAndRecordWithTheCallersFlags) {
    ByteFifo *f = fifo_alloc(64, kGfpKernel | kGfpDma);
    ASSERT_NE(f, nullptr);
    std::vector<kstub::Allocation> blocks = kstub::Allocations();
    // The storage is allocated before the record, which fixes the block order here and which
    // allocation each forced failure below hits.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].size, 64u);
    EXPECT_EQ(blocks[1].size, sizeof(ByteFifo));
    EXPECT_EQ(blocks[0].flags, kGfpKernel | kGfpDma);
    EXPECT_EQ(blocks[1].flags, kGfpKernel | kGfpDma);
    fifo_free(f);
    EXPECT_TRUE(kstub::Allocations().empty());

    kstub::FailKmalloc(1); // the storage
    EXPECT_EQ(fifo_alloc(64, kGfpKernel), nullptr);
    kstub::FailKmalloc(2); // the record: the storage is given back
    EXPECT_EQ(fifo_alloc(64, kGfpKernel), nullptr);
    EXPECT_TRUE(kstub::Allocations().empty());
    EXPECT_EQ(fifo_alloc(0, kGfpKernel), nullptr);
}

} // namespace
