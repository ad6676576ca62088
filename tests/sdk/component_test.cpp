// Component side: connection and messages, buses, arrangements and processing set-up.

#include "fakes.h"

#include "sdk/vst3/audio_effect.h"
#include "sdk/vst3/string_convert.h"

#include <gtest/gtest.h>

using namespace sdktest;

namespace {

// The value is arbitrary; what counts is that it comes back unchanged.
const FUID kControllerId(0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4);

// Keeps the text that notify passes on, so a test can check the UTF-8 that reached the effect.
struct TextEffect : AudioEffect {
    tresult receiveText(const char8* text) override
    {
        lastText = text;
        return kResultOk;
    }
    std::string lastText;
};

// The fixture holds one reference to each object. The reference counts of 1 in the tests mean that
// the effect has given back everything it took.
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        effect = owned(new TextEffect());
        host = owned(new FakeHostApplication());
        peer = owned(new RecordingConnection());
    }
    IPtr<TextEffect> effect;
    IPtr<FakeHostApplication> host;
    IPtr<RecordingConnection> peer;
};

TEST_F(EffectTest, AnswersItsInterfacesWithOneIdentity)
{
    const char8* answered[] = {FUnknown::iid,        IPluginBase::iid,     IConnectionPoint::iid,
                               IComponent::iid,      IAudioProcessor::iid, IProcessContextRequirements::iid,
                               IDependent::iid,      FObject::iid};
    for (const char8* iid : answered) {
        void* obj = nullptr;
        ASSERT_EQ(effect->queryInterface(iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        auto back = queryInterfaceOf<FUnknown>(static_cast<FUnknown*>(obj));
        // Whichever interface was asked for, going back to FUnknown must give the same address,
        // since callers compare objects that way. The cast names IDependent as its path because
        // the effect reaches FUnknown through several bases.
        EXPECT_EQ(back.get(), static_cast<FUnknown*>(static_cast<IDependent*>(effect.get())));
        // A successful query adds a reference. Without this release the count of 1 checked after
        // the loop would not hold.
        static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(effect->getRefCount(), 1);
    // Starts non-null, so the check below can tell that a refused query sets the pointer to null.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->queryInterface(IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(effect->queryInterface(nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(effect->queryInterface(IComponent::iid, nullptr), kInvalidArgument);
}

TEST_F(EffectTest, ClassNamesFollowTheHierarchy)
{
    // TextEffect declares no class name of its own and so answers with the one of its base.
    EXPECT_STREQ(effect->isA(), "AudioEffect");
    for (const char* name : {"AudioEffect", "Component", "ComponentBase", "FObject"})
        EXPECT_TRUE(effect->isTypeOf(name)) << name;
    // With false the base classes are left out of the comparison, so a name that matched above no
    // longer does.
    EXPECT_FALSE(effect->isTypeOf("Component", false));
    EXPECT_FALSE(effect->isTypeOf("EditController"));
}

TEST_F(EffectTest, InitializeOnceAndTerminateDisconnects)
{
    EXPECT_EQ(effect->initialize(host->unknownCast()), kResultOk);
    // A second initialize is refused and leaves the first host context in place.
    EXPECT_EQ(effect->initialize(host->unknownCast()), kResultFalse);
    EXPECT_EQ(effect->getHostContext(), host->unknownCast());
    EXPECT_EQ(effect->connect(peer), kResultOk);
    // No disconnect call comes before this. Terminate has to tell the peer once, forget it and
    // release the host, which brings both counts back to the fixture's reference.
    EXPECT_EQ(effect->terminate(), kResultOk);
    EXPECT_EQ(peer->disconnects, 1);
    EXPECT_EQ(effect->getPeer(), nullptr);
    EXPECT_EQ(effect->getHostContext(), nullptr);
    EXPECT_EQ(peer->getRefCount(), 1);
    EXPECT_EQ(host->getRefCount(), 1);
}

TEST_F(EffectTest, ConnectAndDisconnectRules)
{
    auto other = owned(new RecordingConnection());
    EXPECT_EQ(effect->connect(nullptr), kInvalidArgument);
    EXPECT_EQ(effect->connect(peer), kResultOk);
    // There is room for one peer. Another is refused while the first is connected, and disconnect
    // accepts just the connected one, so a repeated disconnect fails too.
    EXPECT_EQ(effect->connect(other), kResultFalse);
    EXPECT_EQ(effect->disconnect(other), kResultFalse);
    EXPECT_EQ(effect->disconnect(nullptr), kResultFalse);
    EXPECT_EQ(effect->disconnect(peer), kResultOk);
    EXPECT_EQ(effect->disconnect(peer), kResultFalse);
    EXPECT_EQ(peer->getRefCount(), 1);
}

TEST_F(EffectTest, MessagesNeedTheHostApplicationAndAPeer)
{
    // Messages are made by the host application, so before initialize there is none to allocate
    // and nothing to send.
    EXPECT_EQ(effect->allocateMessage(), nullptr);
    EXPECT_EQ(effect->sendTextMessage("x"), kResultFalse);
    effect->initialize(host->unknownCast());
    // allocateMessage hands its reference to the caller; owned takes it over without adding
    // another.
    auto message = owned(effect->allocateMessage());
    ASSERT_TRUE(message);
    EXPECT_EQ(effect->sendMessage(message), kResultFalse); // no peer
    EXPECT_EQ(effect->sendMessage(nullptr), kResultFalse);
    effect->connect(peer);
    EXPECT_EQ(effect->sendMessageID("Ping"), kResultOk);
    ASSERT_EQ(peer->received.size(), 1u);
    EXPECT_EQ(peer->received[0].id, "Ping");
    effect->terminate();
}

TEST_F(EffectTest, TextMessagesRoundTripAndAreCut)
{
    effect->initialize(host->unknownCast());
    effect->connect(peer);
    std::string longText(300, 'a');
    // The text is one accented letter of two UTF-8 bytes and 300 times "a", 301 characters in all.
    // The cut is made at 255 UTF-16 units, in which the accented letter counts as one, so 254 of
    // the "a" remain.
    ASSERT_EQ(effect->sendTextMessage(("\xC3\xA9" + longText).c_str()), kResultOk);
    ASSERT_EQ(peer->received.size(), 1u);
    const auto& sent = peer->received[0];
    EXPECT_EQ(sent.id, "TextMessage");
    auto text = std::get<std::u16string>(sent.values.at("Text"));
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text[0], u'\u00E9');

    // The other direction: the attribute holds UTF-16, and notify converts it to UTF-8 before it
    // calls receiveText.
    auto message = owned(new FakeMessage());
    message->setMessageID("TextMessage");
    message->list().setString("Text", u"h\u00E9llo");
    EXPECT_EQ(effect->notify(message), kResultOk);
    EXPECT_EQ(effect->lastText, "h\xC3\xA9llo");
    effect->terminate();
}

TEST_F(EffectTest, NotifyRefusesNullAndUnknownMessages)
{
    EXPECT_EQ(effect->notify(nullptr), kInvalidArgument);
    auto message = owned(new FakeMessage());
    // This message has no id yet. Such a message is refused in the same way as one with an unknown
    // id, whereas a null pointer is an invalid argument.
    EXPECT_EQ(effect->notify(message), kResultFalse);
    message->setMessageID("Other");
    EXPECT_EQ(effect->notify(message), kResultFalse);
    message->setMessageID("TextMessage");
    EXPECT_EQ(effect->notify(message), kResultFalse); // no "Text"
}

TEST_F(EffectTest, ControllerClassId)
{
    TUID id = {};
    // Until a controller class is set the effect reports that it has none, which is a plain false
    // and not an argument error.
    EXPECT_EQ(effect->getControllerClassId(id), kResultFalse);
    effect->setControllerClass(kControllerId);
    ASSERT_EQ(effect->getControllerClassId(id), kResultTrue);
    EXPECT_TRUE(iidEqual(id, kControllerId));
    EXPECT_EQ(effect->getControllerClassId(nullptr), kInvalidArgument);
}

TEST_F(EffectTest, BusesAsTheHostSeesThem)
{
    // Type and flags are left to their defaults here, which show up below as kMain and
    // kDefaultActive. Main Out and Side pass theirs.
    effect->addAudioInput(u"Main In", SpeakerArr::kStereo);
    effect->addAudioOutput(u"Main Out", SpeakerArr::kMono, kMain, 0);
    effect->addAudioInput(u"Side", SpeakerArr::kMono, kAux, 0);
    effect->addEventInput(u"MIDI", 4);

    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kOutput), 0);
    // An unknown media type or direction counts as having no buses. The calls that take an index
    // answer the same values with kInvalidArgument, as the table below checks.
    EXPECT_EQ(effect->getBusCount(7, kInput), 0);
    EXPECT_EQ(effect->getBusCount(kAudio, 5), 0);

    BusInfo info;
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 0, info), kResultTrue);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, kInput);
    // The count follows from the speaker arrangement, two for stereo and one for mono. For the
    // event bus it is the number given to addEventInput.
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(std::u16string(info.name), u"Main In");
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.busType, kAux);
    ASSERT_EQ(effect->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 4);
    EXPECT_EQ(info.mediaType, kEvent);

    struct Bad {
        MediaType type;
        BusDirection dir;
        int32 index;
    };
    // Each entry has one thing wrong: an index below 0, an index equal to the bus count (2 inputs,
    // 1 output), a direction without buses, an unknown media type or an unknown direction.
    for (const Bad& b : {Bad{kAudio, kInput, -1}, Bad{kAudio, kInput, 2}, Bad{kAudio, kOutput, 1},
                         Bad{kEvent, kOutput, 0}, Bad{9, kInput, 0}, Bad{kAudio, -1, 0}}) {
        EXPECT_EQ(effect->getBusInfo(b.type, b.dir, b.index, info), kInvalidArgument);
        EXPECT_EQ(effect->activateBus(b.type, b.dir, b.index, true), kInvalidArgument);
    }
}

TEST_F(EffectTest, BusNamesAreAlwaysTerminated)
{
    std::u16string longName(200, u'n');
    effect->addAudioInput(longName.c_str(), SpeakerArr::kStereo);
    BusInfo info;
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 0, info), kResultTrue);
    // The name field has 128 units, one of them for the terminator, so 127 of the 200 letters are
    // left.
    EXPECT_EQ(std::u16string(info.name), longName.substr(0, 127));
    EXPECT_EQ(effect->renameBus(kAudio, kInput, 0, u"New"), kResultTrue);
    effect->getBusInfo(kAudio, kInput, 0, info);
    EXPECT_EQ(std::u16string(info.name), u"New");
    EXPECT_EQ(effect->renameBus(kAudio, kInput, 3, u"X"), kInvalidArgument);
}

TEST_F(EffectTest, BusesStartInactiveAndTerminateRemovesThem)
{
    effect->addAudioInput(u"In", SpeakerArr::kStereo);
    // The bus was added with kDefaultActive, but that flag is advice to the host. The bus itself
    // stays inactive until activateBus is called.
    EXPECT_FALSE(effect->getAudioInput(0)->isActive());
    EXPECT_EQ(effect->activateBus(kAudio, kInput, 0, true), kResultTrue);
    EXPECT_TRUE(effect->getAudioInput(0)->isActive());
    EXPECT_EQ(effect->activateBus(kAudio, kInput, 0, false), kResultTrue);
    EXPECT_FALSE(effect->getAudioInput(0)->isActive());
    // The getters return null for an index outside the list, on either side, and for a kind that
    // has no buses.
    EXPECT_EQ(effect->getAudioInput(1), nullptr);
    EXPECT_EQ(effect->getAudioInput(-1), nullptr);
    EXPECT_EQ(effect->getEventOutput(0), nullptr);
    // Terminate removes the buses, so an effect that is initialized again has to add them anew.
    effect->terminate();
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 0);
}

TEST_F(EffectTest, ArrangementsDefaultTakesWhatComes)
{
    effect->addAudioInput(u"In", SpeakerArr::kStereo);
    effect->addAudioOutput(u"Out", SpeakerArr::kStereo);
    SpeakerArrangement mono = SpeakerArr::kMono;
    SpeakerArrangement two[2] = {SpeakerArr::kMono, SpeakerArr::kMono};
    // Both buses begin as stereo and take the mono offered. The channel count is worked out from
    // the new arrangement, so it drops from 2 to 1.
    EXPECT_EQ(effect->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
    SpeakerArrangement arr = 0;
    ASSERT_EQ(effect->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kMono);
    BusInfo info;
    effect->getBusInfo(kAudio, kOutput, 0, info);
    EXPECT_EQ(info.channelCount, 1);

    // More arrangements than buses is a refusal, while a negative count, or a null array with a
    // count above 0, is an invalid argument. Null with a count of 0 is accepted, as there is
    // nothing to read.
    EXPECT_EQ(effect->setBusArrangements(two, 2, &mono, 1), kResultFalse);
    EXPECT_EQ(effect->setBusArrangements(&mono, -1, &mono, 1), kInvalidArgument);
    EXPECT_EQ(effect->setBusArrangements(nullptr, 1, &mono, 1), kInvalidArgument);
    EXPECT_EQ(effect->setBusArrangements(nullptr, 0, nullptr, 0), kResultTrue);
    EXPECT_EQ(effect->getBusArrangement(kInput, 1, arr), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(kInput, -1, arr), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(3, 0, arr), kInvalidArgument);
}

TEST_F(EffectTest, ProcessingDefaults)
{
    // The base class offers 32-bit samples alone; an effect that handles doubles has to override
    // this.
    EXPECT_EQ(effect->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(effect->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(effect->canProcessSampleSize(7), kResultFalse);
    EXPECT_EQ(effect->getLatencySamples(), 0u);
    EXPECT_EQ(effect->getTailSamples(), kNoTail);
    EXPECT_EQ(effect->getProcessContextRequirements(), 0u);
    EXPECT_EQ(effect->setIoMode(kAdvanced), kNotImplemented);
    RoutingInfo in, out;
    EXPECT_EQ(effect->getRoutingInfo(in, out), kNotImplemented);
    EXPECT_EQ(effect->setProcessing(true), kNotImplemented);
    ProcessData data;
    // The base class has no processing of its own, so process, setProcessing and the state calls
    // say so. setActive succeeds without an override.
    EXPECT_EQ(effect->process(data), kNotImplemented);
    EXPECT_EQ(effect->setActive(true), kResultOk);
    EXPECT_EQ(effect->setState(nullptr), kNotImplemented);
    EXPECT_EQ(effect->getState(nullptr), kNotImplemented);
}

TEST_F(EffectTest, SetupProcessingKeepsTheSetupButRefusesDoubles)
{
    // Opens the stored setup and the requirements of the base class to the test, which has no
    // other way to see what setupProcessing kept.
    struct Probe : AudioEffect {
        const ProcessSetup& setup() const { return processSetup; }
        ProcessContextRequirements& requirements() { return processContextRequirements; }
    };
    auto probe = owned(new Probe());
    EXPECT_EQ(probe->setup().maxSamplesPerBlock, 1024);
    EXPECT_EQ(probe->setup().sampleRate, 44100.0);

    ProcessSetup setup{kOffline, kSample64, 256, 96000.0};
    // The refusal concerns the sample size alone. Block size, rate and mode are stored all the
    // same, and symbolicSampleSize stays at kSample32, so a caller must not take kResultFalse to
    // mean that nothing changed.
    EXPECT_EQ(probe->setupProcessing(setup), kResultFalse);
    EXPECT_EQ(probe->setup().maxSamplesPerBlock, 256);
    EXPECT_EQ(probe->setup().sampleRate, 96000.0);
    EXPECT_EQ(probe->setup().processMode, kOffline);
    EXPECT_EQ(probe->setup().symbolicSampleSize, kSample32);
    setup.symbolicSampleSize = kSample32;
    EXPECT_EQ(probe->setupProcessing(setup), kResultOk);

    // The calls can be chained, each adding its flag. The host gets the flags combined in one
    // number.
    probe->requirements().needTempo().needTransportState();
    EXPECT_EQ(probe->getProcessContextRequirements(),
              static_cast<uint32>(IProcessContextRequirements::kNeedTempo |
                                  IProcessContextRequirements::kNeedTransportState));
}

} // namespace
