// Interface ids must match the bytes hosts compare, in the target's byte order.

#include "sdk/vst3/interfaces.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Pairs each listed interface id with its four published words and compares the two as bytes in
// the platform's order. The words are laid out by expectedBytes, and hex turns both sides into
// text, so a mismatch prints readable bytes beside the interface name. The same table feeds the
// check that no two ids are equal, and two ids are also compared with arrays written by hand. The
// remaining tests cover constants: result codes that depend on the platform, and speaker
// arrangements whose set bits give the channel count.
struct IidCase {
    const char* name;
    // Points at 16 raw bytes, not at a terminated string. An id may contain zeros, as that of
    // FUnknown does, so string functions would stop early.
    const char8* iid;
    // The id as four numbers in reading order; byte order only comes in when expectedBytes lays
    // them out.
    uint32 words[4];
};

// Words as published for each interface.
const IidCase kIids[] = {
    {"FUnknown", FUnknown::iid, {0x00000000, 0x00000000, 0xC0000000, 0x00000046}},
    {"IPluginBase", IPluginBase::iid, {0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625}},
    {"IPluginFactory", IPluginFactory::iid, {0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F}},
    {"IPluginFactory2", IPluginFactory2::iid, {0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB}},
    {"IPluginFactory3", IPluginFactory3::iid, {0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931}},
    {"IPluginCompatibility", IPluginCompatibility::iid, {0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6}},
    {"IComponent", IComponent::iid, {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802}},
    {"IAudioProcessor", IAudioProcessor::iid, {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}},
    {"IProcessContextRequirements", IProcessContextRequirements::iid, {0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0}},
    {"IConnectionPoint", IConnectionPoint::iid, {0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1}},
    {"IMessage", IMessage::iid, {0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613}},
    {"IAttributeList", IAttributeList::iid, {0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4}},
    {"IStreamAttributes", IStreamAttributes::iid, {0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4}},
    {"IBStream", IBStream::iid, {0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B}},
    {"ISizeableStream", ISizeableStream::iid, {0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F}},
    {"IParamValueQueue", IParamValueQueue::iid, {0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA}},
    {"IParameterChanges", IParameterChanges::iid, {0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D}},
    {"IEventList", IEventList::iid, {0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44}},
    {"IEditController", IEditController::iid, {0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E}},
    {"IEditController2", IEditController2::iid, {0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038}},
    {"IUnitInfo", IUnitInfo::iid, {0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1}},
    {"IUnitHandler", IUnitHandler::iid, {0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56}},
    {"IUnitHandler2", IUnitHandler2::iid, {0xF89F8CDF, 0x699E4BA5, 0x96AAC9A4, 0x81452B01}},
    {"IComponentHandler", IComponentHandler::iid, {0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6}},
    {"IComponentHandler2", IComponentHandler2::iid, {0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC}},
    {"IHostApplication", IHostApplication::iid, {0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5}},
    {"IPlugView", IPlugView::iid, {0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29}},
    {"IPlugFrame", IPlugFrame::iid, {0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3}},
    {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, {0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F}},
    {"IEventHandler", Linux::IEventHandler::iid, {0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983}},
    {"ITimerHandler", Linux::ITimerHandler::iid, {0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9}},
    {"IRunLoop", Linux::IRunLoop::iid, {0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389}},
    {"IDataExchangeHandler", IDataExchangeHandler::iid, {0x36D551BD, 0x6FF54F08, 0xB48E830D, 0x8BD5A03B}},
    {"IDataExchangeReceiver", IDataExchangeReceiver::iid, {0x45A759DC, 0x84FA4907, 0xABCB6175, 0x2FC786B6}},
    {"IDependent", IDependent::iid, {0xF52B7AAE, 0xDE72416D, 0x8AF18ACE, 0x9DD7BD5E}},
    {"IUpdateHandler", IUpdateHandler::iid, {0xF5246D56, 0x86544D60, 0xB026AFB5, 0x7B697B37}},
};

// The bytes written independently of makeUid: GUID memory order on Windows, big-endian words elsewhere.
std::array<unsigned char, 16> expectedBytes(const uint32 (&w)[4])
{
    std::array<unsigned char, 16> b{};
    // Writes the low count bytes of v from offset at onwards. For 0xF2D5 with a count of 2, little
    // gives D5 F2 and big gives F2 D5.
    auto put = [&](int at, uint32 v, int count, bool little) {
        for (int i = 0; i < count; ++i) {
            // With a count of 4 the shifts run 0, 8, 16, 24 when little, and 24, 16, 8, 0
            // otherwise.
            int shift = little ? 8 * i : 8 * (count - 1 - i);
            b[at + i] = static_cast<unsigned char>(v >> shift);
        }
    };
    if (kComCompatible) {
        // A GUID begins with one 32-bit and two 16-bit fields, each stored little-endian on
        // Windows, so the second word must be split before swapping. 0xF2D54301 becomes F2D5 and
        // 4301, stored as D5 F2 01 43; swapped as one word it would wrongly come out as 01 43 D5
        // F2.
        put(0, w[0], 4, true);
        put(4, w[1] >> 16, 2, true);
        put(6, w[1] & 0xFFFF, 2, true);
    } else {
        // Here the words simply go out highest byte first: 0xE831FF31 as E8 31 FF 31.
        put(0, w[0], 4, false);
        put(4, w[1], 4, false);
    }
    // The second half of a GUID is a plain byte array, so both layouts share it unswapped.
    put(8, w[2], 4, false);
    put(12, w[3], 4, false);
    return b;
}

// Reads exactly 16 bytes from p, so p must point at a whole id. Returning text makes EXPECT_EQ
// compare contents, where two raw pointers would be compared by address.
std::string hex(const void* p)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < 16; ++i) {
        // Two digits, a space and the terminator fill buf exactly. The unsigned cast matters where
        // char is signed: 0xE8 would otherwise widen to a negative int and print as FFFFFFE8, cut
        // off by the buffer.
        std::snprintf(buf, sizeof buf, "%02X ", static_cast<const unsigned char*>(p)[i]);
        s += buf;
    }
    return s;
}

TEST(InterfaceIds, MatchPublishedWordsInPlatformOrder)
{
    for (const auto& c : kIids) {
        auto expected = expectedBytes(c.words);
        EXPECT_EQ(hex(c.iid), hex(expected.data())) << c.name;
    }
}

TEST(InterfaceIds, AreDistinct)
{
    for (const auto& a : kIids) {
        for (const auto& b : kIids) {
            // Compares the addresses of the entries, so an entry skips only itself, and two
            // entries holding the same id would still be caught.
            if (&a != &b) {
                EXPECT_FALSE(iidEqual(a.iid, b.iid)) << a.name << " vs " << b.name;
            }
        }
    }
}

TEST(InterfaceIds, ComponentWorkedExample)
{
    // Written out by hand so that this check does not lean on expectedBytes. The two arrays differ
    // in the first eight bytes only.
    const unsigned char windows[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                       0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    const unsigned char linux[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                     0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(hex(IComponent::iid), hex(kComCompatible ? windows : linux));
    // One array serves both platforms: the first two words are zero, so swapping changes nothing,
    // and the non-zero bytes lie in the half that is never swapped.
    const unsigned char unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(hex(FUnknown::iid), hex(unknown));
}

TEST(ResultCodes, FollowThePlatform)
{
    // The Windows codes are kept unsigned because their top bit is set. The cast in the comparison
    // keeps the bits and makes them negative: 0x80004002 becomes -2147467262.
    struct Code {
        tresult value;
        uint32 windows;
        int32 linux;
    };
    const Code codes[] = {{kNoInterface, 0x80004002u, -1},    {kInvalidArgument, 0x80070057u, 2},
                          {kNotImplemented, 0x80004001u, 3},  {kInternalError, 0x80004005u, 4},
                          {kNotInitialized, 0x8000FFFFu, 5},  {kOutOfMemory, 0x8007000Eu, 6}};
    for (const auto& c : codes)
        EXPECT_EQ(c.value, kComCompatible ? static_cast<tresult>(c.windows) : c.linux);
    EXPECT_EQ(kResultOk, 0);
    // True is 0 and false is 1, the reverse of a C++ bool, so a result has to be compared with a
    // named code and not used as a condition.
    EXPECT_EQ(kResultTrue, 0);
    EXPECT_EQ(kResultFalse, 1);
}

TEST(SpeakerArrangements, ChannelCountIsBitCount)
{
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kEmpty), 0);
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kMono), 1);
    // Each speaker is one bit, so the size of the number says nothing about the channels: 0x3 has
    // two bits set and means two, while the far larger 0x80000 has one.
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kStereo), 2);
    EXPECT_EQ(SpeakerArr::kMono, 0x80000u);
    EXPECT_EQ(SpeakerArr::kStereo, 0x3u);
}

} // namespace
