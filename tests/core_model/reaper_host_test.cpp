/*
 * Checks the link to REAPER against a fake host context: finding the extension, asking whether the
 * parent track is record-armed, and deciding from that whether history is allowed. Attaching
 * stores the extension and a function pointer in a record, polling refreshes a caller-owned armed
 * flag at limited intervals, and detaching or destroying the record gives the reference back. The
 * fake counts references and queries, so the tests can see leaks and skipped polls. Contexts
 * without the extension, including a null one, leave history allowed.
 */
#include "core/reaper_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace VarnossQZ;
using Steinberg::kResultOk;

namespace {

// A stand-in for REAPER: a host context that offers the extension, one track and the
// track-info function.
struct FakeReaper : ReaperHostExtension {
    // Starts at 1 for the fixture's own hold. Release only lowers the count and deletes nothing,
    // since the fake is a fixture member, so a value of 1 means no record still holds it.
    int refs = 1;
    bool offerFunction = true;
    bool hasTrack = true;
    double recArm = 0.0;
    int queries = 0;
    std::string lastAttribute;
    int track = 0; // its address stands for the track

    // The track-info function is a plain function without a context argument, so it finds the
    // current fake through this pointer.
    static FakeReaper* instance;

    static double getMediaTrackInfoValue(void* trackPtr, const char* attribute)
    {
        ++instance->queries;
        instance->lastAttribute = attribute;
        // A wrong track pointer yields -1, which reads as not armed, so passing the wrong object
        // cannot look like an armed track.
        return trackPtr == &instance->track ? instance->recArm : -1.0;
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::answerInterface<ReaperHostExtension>(this, iid, obj) ||
            Steinberg::answerInterface<Steinberg::FUnknown>(this, iid, obj))
            return kResultOk;
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32>(++refs); }
    Steinberg::uint32 PLUGIN_API release() override { return static_cast<Steinberg::uint32>(--refs); }
    void* PLUGIN_API getApiFunction(const char* name) override
    {
        if (!offerFunction || std::strcmp(name, "GetMediaTrackInfo_Value") != 0)
            return nullptr;
        // The function travels as void*, so the receiver must cast it back to this exact signature
        // before calling.
        return reinterpret_cast<void*>(&FakeReaper::getMediaTrackInfoValue);
    }
    void* PLUGIN_API getParentObject(Steinberg::uint32 kind) override
    {
        return kind == kReaperParentTrack && hasTrack ? &track : nullptr;
    }
};
FakeReaper* FakeReaper::instance = nullptr;

// A host context of some other host.
struct OtherHost : Steinberg::FUnknown {
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::answerInterface<Steinberg::FUnknown>(this, iid, obj))
            return kResultOk;
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The counts are fixed because the object lives on the test's stack and its lifetime doesn't
    // depend on them.
    Steinberg::uint32 PLUGIN_API addRef() override { return 2; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

class ReaperHostTest : public ::testing::Test {
protected:
    void SetUp() override { FakeReaper::instance = &fake; }
    // Clears the pointer before the fake is destroyed with the fixture.
    void TearDown() override { FakeReaper::instance = nullptr; }
    FakeReaper fake;
};

// One millisecond in the poll clock's units, which are nanoseconds.
constexpr std::int64_t kMs = 1'000'000;

} // namespace

TEST(ReaperHostId, IsTheExtensionsInterfaceId)
{
    const Steinberg::Uid id = ReaperHostExtension::iid;
#if defined(_WIN32)
    // On Windows, VST3 interface ids follow the COM byte order, so the first eight bytes are
    // arranged differently from other platforms while the last eight agree.
    const unsigned char expected[16] = {0x36, 0x5E, 0x65, 0x79, 0xEE, 0x77, 0x67, 0x42,
                                        0xA5, 0x73, 0xFE, 0xF7, 0x49, 0x12, 0xC2, 0x7C};
#else
    const unsigned char expected[16] = {0x79, 0x65, 0x5E, 0x36, 0x77, 0xEE, 0x42, 0x67,
                                        0xA5, 0x73, 0xFE, 0xF7, 0x49, 0x12, 0xC2, 0x7C};
#endif
    EXPECT_EQ(std::memcmp(id.bytes, expected, 16), 0);
}

TEST_F(ReaperHostTest, OtherHostsLeaveTheRecordEmptyAndAlwaysAllowHistory)
{
    OtherHost other;
    // The casts give both list elements the same pointer type, which the braced list needs.
    for (Steinberg::FUnknown* context : {static_cast<Steinberg::FUnknown*>(&other), static_cast<Steinberg::FUnknown*>(nullptr)}) {
        ReaperHost reaper;
        attachReaperHost(reaper, context);
        EXPECT_FALSE(reaper.extension);
        EXPECT_EQ(reaper.getMediaTrackInfoValue, nullptr);
        bool armed = false;
        std::int64_t last = 0;
        pollRecordArm(reaper, armed, last, 500 * kMs);
        // Without the extension, polling leaves the time untouched even though 500 ms would
        // otherwise make a query due.
        EXPECT_EQ(last, 0);
        EXPECT_FALSE(armed);
        EXPECT_FALSE(queryRecordArm(reaper));
        // Not armed and with the last flag false, history is still allowed: the restriction
        // applies only when the extension was found.
        EXPECT_TRUE(historyAllowed(reaper, false, false));
        EXPECT_TRUE(historyAllowed(reaper, false, true));
    }
}

TEST_F(ReaperHostTest, ArmedTrackAndTransportDecideHistory)
{
    ReaperHost reaper;
    attachReaperHost(reaper, &fake);
    ASSERT_TRUE(reaper.extension);
    ASSERT_NE(reaper.getMediaTrackInfoValue, nullptr);
    EXPECT_EQ(fake.refs, 2); // the record holds one reference

    struct Case { double recArm; bool armed; };
    // The threshold is strict: 0.5 is not armed, but a value just above it is. The -1 case is not
    // armed either.
    for (Case c : {Case{1.0, true}, {0.5, false}, {0.5000001, true}, {0.0, false}, {-1.0, false}}) {
        fake.recArm = c.recArm;
        EXPECT_EQ(queryRecordArm(reaper), c.armed) << c.recArm;
    }
    EXPECT_EQ(fake.lastAttribute, "I_RECARM");

    fake.recArm = 0.0;
    // Starts as true so that the false below must have been written by the poll.
    bool armed = true;
    std::int64_t last = 0;
    pollRecordArm(reaper, armed, last, 1000 * kMs);
    EXPECT_FALSE(armed);
    // With the extension attached, either the armed flag or the last argument is enough to allow
    // history.
    EXPECT_FALSE(historyAllowed(reaper, armed, false));
    EXPECT_TRUE(historyAllowed(reaper, armed, true));
    fake.recArm = 1.0;
    // 200 ms after the previous poll, so the interval has passed and the new arm state is read.
    pollRecordArm(reaper, armed, last, 1200 * kMs);
    EXPECT_TRUE(historyAllowed(reaper, armed, false));

    detachReaperHost(reaper);
    EXPECT_FALSE(reaper.extension);
    EXPECT_EQ(reaper.getMediaTrackInfoValue, nullptr);
    // Detaching must return the reference itself, not leave it to the record's destructor, which
    // has not run yet.
    EXPECT_EQ(fake.refs, 1);
}

TEST_F(ReaperHostTest, PollAsksAtMostEvery100ms)
{
    ReaperHost reaper;
    attachReaperHost(reaper, &fake);
    bool armed = false;
    std::int64_t last = 0;
    fake.recArm = 1.0;
    pollRecordArm(reaper, armed, last, 5000 * kMs);
    EXPECT_EQ(fake.queries, 1);
    EXPECT_TRUE(armed);
    EXPECT_EQ(last, 5000 * kMs);

    fake.recArm = 0.0;
    pollRecordArm(reaper, armed, last, 5060 * kMs); // 60 ms later: skipped
    EXPECT_EQ(fake.queries, 1);
    // A skipped poll keeps the previous answer, so the flag can lag behind the track until the
    // next query.
    EXPECT_TRUE(armed);
    // One nanosecond short of the interval, which fixes the boundary together with the next call.
    pollRecordArm(reaper, armed, last, 5100 * kMs - 1);
    EXPECT_EQ(fake.queries, 1);
    pollRecordArm(reaper, armed, last, 5100 * kMs); // exactly 100 ms: asked
    EXPECT_EQ(fake.queries, 2);
    EXPECT_FALSE(armed);

    // Opening the editor clears the last poll time and asks at once.
    last = 0;
    // Only 1 ms after the last query, but measured from zero the interval has long passed.
    pollRecordArm(reaper, armed, last, 5101 * kMs);
    EXPECT_EQ(fake.queries, 3);
}

TEST_F(ReaperHostTest, MissingFunctionOrTrackMeansNotArmed)
{
    fake.recArm = 1.0;
    fake.offerFunction = false;
    {
        ReaperHost reaper;
        attachReaperHost(reaper, &fake);
        ASSERT_TRUE(reaper.extension);
        EXPECT_EQ(reaper.getMediaTrackInfoValue, nullptr);
        bool armed = true;
        std::int64_t last = 0;
        pollRecordArm(reaper, armed, last, 100 * kMs);
        // The flag is cleared even though no function exists to ask, so an old armed state cannot
        // linger.
        EXPECT_FALSE(armed);
        // Unlike another host, the extension is present here, so the unarmed track does block
        // history.
        EXPECT_FALSE(historyAllowed(reaper, armed, false));
        EXPECT_TRUE(historyAllowed(reaper, armed, true));
    }
    EXPECT_EQ(fake.refs, 1); // released with the record
    fake.offerFunction = true;
    fake.hasTrack = false;
    ReaperHost reaper;
    attachReaperHost(reaper, &fake);
    EXPECT_FALSE(queryRecordArm(reaper));
    // Without a parent track the track-info function must not be called at all.
    EXPECT_EQ(fake.queries, 0);

    // Attaching again replaces the earlier extension without leaking it.
    attachReaperHost(reaper, &fake);
    // Still one reference for the record: a leaked first attachment would make this 3.
    EXPECT_EQ(fake.refs, 2);
}
