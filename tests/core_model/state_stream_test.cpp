#include "core/state_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace VarnossQZ;
using Steinberg::int32;
using Steinberg::int64;
using Steinberg::tresult;

namespace {

// A memory stream whose reads and writes can be made to misbehave.
struct FakeStream : Steinberg::IBStream {
    Bytes data;
    std::size_t pos = 0;
    int reads = 0;
    int32 claimExtra = 0;     // added to every reported read count
    int failReadAt = -1;      // the read call (0-based) that fails
    int32 maxWrite = 1 << 30; // bytes taken per write
    tresult writeResult = Steinberg::kResultOk;

    tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The fakes live on the stack, so references are not counted and release never deletes.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const int call = reads++;
        // pos grows only by n, which is at most what is left, so the subtraction cannot wrap.
        const auto n = static_cast<int32>(std::min<std::size_t>(static_cast<std::size_t>(numBytes), data.size() - pos));
        if (n > 0)
            std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
        if (numBytesRead)
            *numBytesRead = n + claimExtra;
        return call == failReadAt ? Steinberg::kResultFalse : Steinberg::kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const int32 n = std::min(numBytes, maxWrite);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        if (n > 0)
            data.insert(data.end(), bytes, bytes + n);
        if (numBytesWritten)
            *numBytesWritten = n;
        return writeResult;
    }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return Steinberg::kResultFalse; }
    tresult PLUGIN_API tell(int64* p) override
    {
        if (p)
            *p = static_cast<int64>(pos);
        return Steinberg::kResultOk;
    }
};

// The i / 251 term makes blocks differ: byte 0 is 0, while byte 4096 is 16. With i * 7 alone each
// 4096-byte block would be the same, and a repeated or swapped one would go unnoticed.
Bytes pattern(std::size_t size)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

} // namespace

TEST(StateStream, ReadsWholeStreamsOfEverySize)
{
    for (std::size_t size : {0u, 1u, 404u, 4095u, 4096u, 4097u, 12288u, 100000u}) {
        FakeStream s;
        s.data = pattern(size);
        EXPECT_EQ(readAllBytes(&s), s.data) << size;
        // A full block calls for another read, a short one ends the loop: 4095 bytes take 1 read,
        // 4096 take 2, the second one empty.
        EXPECT_EQ(s.reads, static_cast<int>(size / 4096 + 1)) << size;
    }
    EXPECT_TRUE(readAllBytes(nullptr).empty());
}

TEST(StateStream, StopsAtOneMebibyte)
{
    FakeStream s;
    s.data = pattern(1048576 + 5000);
    const Bytes read = readAllBytes(&s);
    EXPECT_EQ(read.size(), 1048576u);
    // 256 * 4096 is exactly 1 MiB, so no further read is made to look for more.
    EXPECT_EQ(s.reads, 256);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), s.data.begin()));
}

TEST(StateStream, FailedAndLyingReads)
{
    FakeStream failing;
    failing.data = pattern(10000);
    failing.failReadAt = 1;
    EXPECT_EQ(readAllBytes(&failing).size(), 8192u); // the failing call's bytes still count
    EXPECT_EQ(failing.reads, 2);

    // A stream that claims more than the buffer holds gives no more than the buffer.
    FakeStream liar;
    liar.data = pattern(100);
    // Every call now reports over 4096 bytes, even after the data has run out, so no short count
    // can end the loop and the total limit has to.
    liar.claimExtra = 1 << 20;
    const Bytes read = readAllBytes(&liar);
    EXPECT_LE(read.size(), 4096u * 256);
    EXPECT_TRUE(std::equal(liar.data.begin(), liar.data.end(), read.begin()));

    FakeStream negative;
    negative.data = pattern(100);
    negative.claimExtra = -1000;
    EXPECT_TRUE(readAllBytes(&negative).empty());
    EXPECT_EQ(negative.reads, 1);
}

TEST(StateStream, WriteSucceedsOnlyWhenEveryByteIsTaken)
{
    const Bytes b = pattern(404);
    FakeStream ok;
    EXPECT_EQ(writeAllBytes(&ok, b), Steinberg::kResultOk);
    EXPECT_EQ(ok.data, b);

    // This stream reports 100 of 404 bytes with kResultOk, so the count alone must cause the
    // failure. The next one takes all 404 and fails by its result alone.
    FakeStream shortWrite;
    shortWrite.maxWrite = 100;
    EXPECT_EQ(writeAllBytes(&shortWrite, b), Steinberg::kResultFalse);

    FakeStream failing;
    failing.writeResult = Steinberg::kResultFalse;
    EXPECT_EQ(writeAllBytes(&failing, b), Steinberg::kResultFalse);

    EXPECT_EQ(writeAllBytes(nullptr, b), Steinberg::kResultFalse);
}
