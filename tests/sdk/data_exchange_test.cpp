// Data exchange from processor to controller: through a host handler and through messages.

#include "fakes.h"

#include "sdk/vst3/audio_effect.h"
#include "sdk/vst3/data_exchange.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace sdktest;

namespace {

using Config = DataExchangeHandler::Config;

// Stands in for the host's side of the exchange. A single buffer backs the queue, so one block can
// be out at a time: lockBlock lends it and freeBlock takes it back. The queue id 17 and block id 5
// are fixed, so a test can tell that an id really came from here.
class FakeExchangeHandler : public Implements<IDataExchangeHandler> {
public:
    tresult PLUGIN_API openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks, uint32 alignment,
                                 DataExchangeUserContextID userContextID, DataExchangeQueueID* outID) override
    {
        // Recorded before the refusal check, so a refused attempt still counts in opened, while
        // outID and storage stay as they were.
        opened.push_back({blockSize, numBlocks, alignment, userContextID});
        lastProcessor = processor;
        if (refuseOpen)
            return kResultFalse;
        *outID = 17;
        // One zero-filled buffer of blockSize bytes is enough whatever numBlocks says, because a
        // second lock is refused until the first block is freed.
        storage.assign(blockSize, 0);
        return kResultTrue;
    }
    tresult PLUGIN_API closeQueue(DataExchangeQueueID queueID) override
    {
        closed.push_back(queueID);
        return kResultTrue;
    }
    tresult PLUGIN_API lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block) override
    {
        // A refused lock leaves the caller's block untouched, so the caller has to go by the
        // result and not by the block's contents.
        if (lockedNow || full)
            return kOutOfMemory;
        lockedNow = true;
        *block = {storage.data(), static_cast<uint32>(storage.size()), 5};
        return kResultTrue;
    }
    tresult PLUGIN_API freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID, TBool send) override
    {
        // The lock ends in the same way for a sent and a discarded block; only the flag stored in
        // freed tells the two apart.
        lockedNow = false;
        freed.push_back({blockID, send != 0});
        return kResultTrue;
    }

    std::vector<Config> opened;
    std::vector<DataExchangeQueueID> closed;
    std::vector<std::pair<DataExchangeBlockID, bool>> freed;
    std::vector<char> storage;
    IAudioProcessor* lastProcessor = nullptr;
    bool lockedNow = false;
    bool full = false;
    bool refuseOpen = false;
};

// One object that answers both as host application and as exchange handler, so a handler given its
// unknownCast() can find the exchange by querying the host context. The calls go on to two
// separate fakes, and tests read the results from host->exchange.
class HostWithExchange : public Implements<IHostApplication, IDataExchangeHandler> {
public:
    HostWithExchange() : app(owned(new FakeHostApplication())), exchange(owned(new FakeExchangeHandler())) {}
    tresult PLUGIN_API getName(String128 name) override { return app->getName(name); }
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override
    {
        return app->createInstance(cid, iid, obj);
    }
    tresult PLUGIN_API openQueue(IAudioProcessor* p, uint32 a, uint32 b, uint32 c, DataExchangeUserContextID d,
                                 DataExchangeQueueID* e) override
    {
        return exchange->openQueue(p, a, b, c, d, e);
    }
    tresult PLUGIN_API closeQueue(DataExchangeQueueID q) override { return exchange->closeQueue(q); }
    tresult PLUGIN_API lockBlock(DataExchangeQueueID q, DataExchangeBlock* b) override
    {
        return exchange->lockBlock(q, b);
    }
    tresult PLUGIN_API freeBlock(DataExchangeQueueID q, DataExchangeBlockID id, TBool s) override
    {
        return exchange->freeBlock(q, id, s);
    }
    IPtr<FakeHostApplication> app;
    IPtr<FakeExchangeHandler> exchange;
};

// Notes every callback in order, so tests can check what reached the controller. The block data is
// copied, since the pointer belongs to the sender and the checks run after the callback has
// returned.
class Receiver : public Implements<IDataExchangeReceiver> {
public:
    void PLUGIN_API queueOpened(DataExchangeUserContextID context, uint32 blockSize, TBool& background) override
    {
        opened.push_back({context, blockSize});
        background = true; // asked for, but the message path stays on the UI thread
    }
    void PLUGIN_API queueClosed(DataExchangeUserContextID context) override { closed.push_back(context); }
    void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID context, uint32 numBlocks,
                                                 DataExchangeBlock* blocks, TBool onBackgroundThread) override
    {
        // ASSERT_EQ returns from this void function on failure, so blocks[0] is not read when the
        // count is wrong.
        ASSERT_EQ(numBlocks, 1u);
        EXPECT_FALSE(onBackgroundThread);
        // Blocks that arrive by message carry id 0, whichever block of the queue they were sent
        // from.
        EXPECT_EQ(blocks[0].blockID, 0u);
        auto* bytes = static_cast<const char*>(blocks[0].data);
        received.emplace_back(bytes, bytes + blocks[0].size);
        contexts.push_back(context);
    }
    std::vector<std::pair<DataExchangeUserContextID, uint32>> opened;
    std::vector<DataExchangeUserContextID> closed;
    std::vector<std::vector<char>> received;
    std::vector<DataExchangeUserContextID> contexts;
};

// The controller's end of the connection: offers every message to the receiver handler.
class ControllerEnd : public Implements<IConnectionPoint> {
public:
    // The receiver is passed as a plain pointer; the fixture holds the reference and declares
    // receiver ahead of controllerEnd, so the receiver is destroyed after it.
    explicit ControllerEnd(Receiver* receiver) : handler(receiver) {}
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        if (handler.onMessage(message))
            return kResultOk;
        // Counts the messages the handler turned down. A test that expects 0 here proves that
        // opening, data and closing messages were all understood.
        ++unhandled;
        return kResultFalse;
    }
    DataExchangeReceiverHandler handler;
    int unhandled = 0;
};

// Only the rate varies between tests, because it is the one field the configuration callback in
// makeHandler looks at.
ProcessSetup setupAt(double rate)
{
    return ProcessSetup{kRealtime, kSample32, 512, rate};
}

// Builds both ends of a connection. A message goes from the handler under test to recorder, which
// keeps a copy, then to controllerEnd and on to receiver. Which route a test takes depends on the
// context it hands to onConnect: host offers an exchange handler, app does not.
struct Fixture : ::testing::Test {
    Fixture()
        : processor(owned(new AudioEffect())), receiver(owned(new Receiver())),
          controllerEnd(owned(new ControllerEnd(receiver.get()))), recorder(owned(new RecordingConnection())),
          app(owned(new FakeHostApplication())), host(owned(new HostWithExchange()))
    {
        // The link is a plain pointer. It holds up because recorder is declared after
        // controllerEnd and so is destroyed before it.
        recorder->forwardTo = controllerEnd.get();
    }

    // Returns a handler whose callback captures this fixture, so the handler must not outlive the
    // test. Each test keeps it as a local variable, which is gone before the fixture is torn down.
    DataExchangeHandler makeHandler(uint32 blockSize = 64, uint32 numBlocks = 3)
    {
        return DataExchangeHandler(processor.get(), [this, blockSize, numBlocks](Config& c, const ProcessSetup& s) {
            ++callbackCalls;
            // Read through this on each call, so a test can switch the refusal on or off after the
            // handler has been made.
            if (refuseConfig)
                return false;
            // Makes the configuration depend on the rate. With the default 64, the rates 44100 and
            // 48000 both give 64 bytes and 96000 gives 128, which lets a test change the rate with
            // or without changing the configuration.
            c.blockSize = s.sampleRate > 50000 ? blockSize * 2 : blockSize;
            c.numBlocks = numBlocks;
            c.userContextID = 9;
            return true;
        });
    }

    // Declared first so that the timer factory is in place before the other members exist and is
    // removed only after they are destroyed.
    ManualTimers timers;
    IPtr<AudioEffect> processor;
    IPtr<Receiver> receiver;
    IPtr<ControllerEnd> controllerEnd;
    IPtr<RecordingConnection> recorder;
    IPtr<FakeHostApplication> app;
    IPtr<HostWithExchange> host;
    int callbackCalls = 0;
    bool refuseConfig = false;
};

using HostPath = Fixture;
using MessagePath = Fixture;

// Follows one queue through its whole life on the host route. The fake's ids come back at the far
// end: 5 in the freed list and 17 in the closed list.
TEST_F(HostPath, OpensLocksSendsAndClosesThroughTheHost)
{
    auto handler = makeHandler();
    handler.onConnect(recorder, host->unknownCast());
    handler.onActivate(setupAt(48000));
    auto& exchange = *host->exchange;
    ASSERT_EQ(exchange.opened.size(), 1u);
    // The fields are block size, block count, alignment and user context. The callback sets no
    // alignment, so 32 is what the handler supplies by itself.
    EXPECT_EQ(exchange.opened[0], (Config{64, 3, 32, 9}));
    EXPECT_EQ(exchange.lastProcessor, static_cast<IAudioProcessor*>(processor.get()));

    DataExchangeBlock block = handler.getCurrentOrNewBlock();
    ASSERT_EQ(block.blockID, 5u);
    EXPECT_EQ(handler.getCurrentOrNewBlock().data, block.data); // the held block again
    EXPECT_TRUE(handler.sendCurrentBlock());
    // The send above freed the block, so this locks it afresh. Discarding it then adds a second
    // entry to freed, with the same id 5 but the flag false.
    handler.getCurrentOrNewBlock();
    EXPECT_TRUE(handler.discardCurrentBlock());
    ASSERT_EQ(exchange.freed.size(), 2u);
    EXPECT_EQ(exchange.freed[0], std::make_pair(DataExchangeBlockID(5), true));
    EXPECT_EQ(exchange.freed[1], std::make_pair(DataExchangeBlockID(5), false));
    EXPECT_TRUE(handler.sendCurrentBlock()); // nothing held

    // With the lock refused, the handler reports this through the invalid id and does not return
    // an old block.
    exchange.full = true;
    EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);

    handler.onDeactivate();
    EXPECT_EQ(exchange.closed, std::vector<DataExchangeQueueID>{17});
    EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
    EXPECT_TRUE(recorder->received.empty()); // no messages on the host path
}

// Activating again is cheap when nothing changed: the callback is asked for a configuration, and
// the open queue is replaced only if the answer differs.
TEST_F(HostPath, ReopensOnlyWhenTheConfigurationChanges)
{
    auto handler = makeHandler();
    handler.onConnect(recorder, host->unknownCast());
    handler.onActivate(setupAt(48000));
    // Both rates lie below the callback's limit of 50000, so it answers 64 bytes again and the
    // first queue is kept.
    handler.onActivate(setupAt(44100));
    EXPECT_EQ(host->exchange->opened.size(), 1u);
    // Now the callback answers 128 bytes. The old queue is closed and a second one opened, which
    // makes two opened and one closed; the disconnect below closes the other.
    handler.onActivate(setupAt(96000));
    EXPECT_EQ(host->exchange->opened.size(), 2u);
    EXPECT_EQ(host->exchange->opened[1].blockSize, 128u);
    EXPECT_EQ(host->exchange->closed.size(), 1u);
    handler.onDisconnect(recorder);
    EXPECT_EQ(host->exchange->closed.size(), 2u);
}

// Covers the two places where opening can stop: the callback declines, so the host is never asked,
// or the host itself declines.
TEST_F(HostPath, RefusedConfigurationOrQueueGivesNoBlocks)
{
    auto handler = makeHandler();
    handler.onConnect(recorder, host->unknownCast());
    refuseConfig = true;
    handler.onActivate(setupAt(48000));
    EXPECT_TRUE(host->exchange->opened.empty());
    EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
    refuseConfig = false;
    host->exchange->refuseOpen = true;
    // A host that refuses the queue is not replaced by messages, although this host could create
    // them and recorder is connected. No block is lent.
    handler.onActivate(setupAt(48000));
    EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
    // Sending with no block held counts as success, so a caller may send without first checking
    // that it got a block.
    EXPECT_TRUE(handler.sendCurrentBlock());
    handler.onDeactivate();
    // No queue was ever granted, so deactivation must not pass an id to closeQueue.
    EXPECT_TRUE(host->exchange->closed.empty());
}

// Disabling stops the lending but leaves the queue in place: blocks come again after enable(true)
// with no new activation.
TEST_F(HostPath, DisabledHandlerLendsNothing)
{
    auto handler = makeHandler();
    handler.onConnect(recorder, host->unknownCast());
    handler.onActivate(setupAt(48000));
    EXPECT_TRUE(handler.isEnabled());
    handler.enable(false);
    EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
    handler.enable(true);
    EXPECT_NE(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
}

// Follows a block over the message route, which is taken because app offers no exchange handler.
// Sending only marks the block as ready; the timer tick does the delivery.
TEST_F(MessagePath, DeliversBlocksAsMessagesOnTheTimer)
{
    auto handler = makeHandler(64, 2);
    handler.onConnect(recorder, app->unknownCast());
    handler.onActivate(setupAt(48000));
    EXPECT_EQ(timers.running(), 1);
    EXPECT_EQ(timers.lastInterval, 1u);
    // The opening message leaves during onActivate, before any tick, so the receiver knows the
    // block size before data can arrive.
    ASSERT_EQ(recorder->received.size(), 1u);
    EXPECT_EQ(recorder->received[0].id, "DataExchangeQueueOpened");
    EXPECT_EQ(recorder->received[0].intValue("UserContextID"), 9);
    EXPECT_EQ(recorder->received[0].intValue("BlockSize"), 64);
    ASSERT_EQ(receiver->opened.size(), 1u);
    EXPECT_EQ(receiver->opened[0], std::make_pair(DataExchangeUserContextID(9), uint32(64)));

    DataExchangeBlock block = handler.getCurrentOrNewBlock();
    ASSERT_EQ(block.blockID, 0u);
    ASSERT_EQ(block.size, 64u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data) % 32, 0u);
    // Only 5 of the 64 bytes are written, yet the message carries all 64: the handler has no
    // notion of a filled length, so a sender with less data must mark its end itself.
    std::memcpy(block.data, "meter", 5);
    EXPECT_TRUE(handler.sendCurrentBlock());
    EXPECT_TRUE(receiver->received.empty()); // waits for the timer
    timers.fireAll();
    ASSERT_EQ(receiver->received.size(), 1u);
    EXPECT_EQ(receiver->received[0].size(), 64u); // always the whole block
    EXPECT_EQ(std::string(receiver->received[0].data(), 5), "meter");
    EXPECT_EQ(receiver->contexts[0], 9u);
    EXPECT_EQ(recorder->received.back().id, "DataExchange");
    EXPECT_EQ(recorder->received.back().binary("Data").size(), 64u);

    // Deactivation stops the timer and then the last recorded message is the closing one, with the
    // same user context 9 that opened the queue.
    handler.onDeactivate();
    EXPECT_EQ(timers.running(), 0);
    EXPECT_EQ(recorder->received.back().id, "DataExchangeQueueClosed");
    EXPECT_EQ(receiver->closed, std::vector<DataExchangeUserContextID>{9});
    EXPECT_EQ(controllerEnd->unhandled, 0);
}

// With two blocks, a block can be held, waiting for delivery or free. Asking twice without sending
// gives the same block, and sending both leaves none until the timer has run.
TEST_F(MessagePath, OneBlockAtATimeAndAFullQueueGivesNone)
{
    auto handler = makeHandler(32, 2);
    handler.onConnect(recorder, app->unknownCast());
    handler.onActivate(setupAt(48000));
    void* first = handler.getCurrentOrNewBlock().data;
    EXPECT_EQ(handler.getCurrentOrNewBlock().data, first);
    EXPECT_TRUE(handler.sendCurrentBlock());
    // The first block still waits for delivery and must keep its contents, so another one is lent.
    void* second = handler.getCurrentOrNewBlock().data;
    EXPECT_NE(second, first);
    EXPECT_TRUE(handler.sendCurrentBlock());
    // Both blocks wait for delivery: none left.
    EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
    // A single tick delivers both waiting blocks and makes them available again.
    timers.fireAll();
    EXPECT_EQ(receiver->received.size(), 2u);
    EXPECT_NE(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
}

// A discarded block goes back to the front: the next request gets the same memory even though two
// other blocks were never used. Nothing is queued, so the tick delivers nothing.
TEST_F(MessagePath, DiscardedBlocksAreLentAgainFirst)
{
    auto handler = makeHandler(32, 3);
    handler.onConnect(recorder, app->unknownCast());
    handler.onActivate(setupAt(48000));
    void* first = handler.getCurrentOrNewBlock().data;
    EXPECT_TRUE(handler.discardCurrentBlock());
    EXPECT_EQ(handler.getCurrentOrNewBlock().data, first);
    EXPECT_TRUE(handler.discardCurrentBlock());
    timers.fireAll();
    EXPECT_TRUE(receiver->received.empty());
}

// The block was sent but no tick has run when the connection ends. Its data is lost, while the
// closing message still gets through, so that message has to go out before the peer is let go.
TEST_F(MessagePath, ClosingDropsBlocksNotYetSent)
{
    auto handler = makeHandler(32, 3);
    handler.onConnect(recorder, app->unknownCast());
    handler.onActivate(setupAt(48000));
    handler.getCurrentOrNewBlock();
    handler.sendCurrentBlock();
    handler.onDisconnect(recorder);
    timers.fireAll();
    EXPECT_TRUE(receiver->received.empty());
    EXPECT_EQ(receiver->closed.size(), 1u);
    EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
}

// The second argument of onActivate picks messages even though the host has an exchange handler.
// Block id 0 confirms the route, since the fake host would have lent id 5.
TEST_F(MessagePath, ForcedMessagesEvenWithAHostHandler)
{
    auto handler = makeHandler();
    handler.onConnect(recorder, host->unknownCast());
    handler.onActivate(setupAt(48000), true);
    EXPECT_TRUE(host->exchange->opened.empty());
    EXPECT_EQ(receiver->opened.size(), 1u);
    EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, 0u);
}

// Takes away one requirement at a time: the peer, the host application, the timer, and a block
// size above zero. Each handler lives in its own scope, so it is destroyed before the next case
// starts.
TEST_F(MessagePath, NeedsHostApplicationPeerAndTimer)
{
    {
        auto handler = makeHandler();
        handler.onConnect(nullptr, app->unknownCast());
        handler.onActivate(setupAt(48000));
        EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
    }
    {
        // A bare FObject does not answer as a host application, so there is nobody to create
        // messages.
        auto other = owned(new FObject());
        auto handler = makeHandler();
        handler.onConnect(recorder, other);
        handler.onActivate(setupAt(48000));
        EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
    }
    {
        timers.refuse = true;
        auto handler = makeHandler();
        handler.onConnect(recorder, app->unknownCast());
        handler.onActivate(setupAt(48000));
        EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
        // Put back so that the last case can fail only because of its block size of 0.
        timers.refuse = false;
    }
    {
        auto handler = makeHandler(0, 3);
        handler.onConnect(recorder, app->unknownCast());
        handler.onActivate(setupAt(48000));
        EXPECT_EQ(handler.getCurrentOrNewBlock().blockID, InvalidDataExchangeBlockID);
    }
    // Not even an opening message was sent in the four cases. For the refused timer this means the
    // timer must be obtained before the queue is announced.
    EXPECT_TRUE(recorder->received.empty());
    EXPECT_EQ(timers.running(), 0);
}

// The handler goes out of scope while still active and connected. Its destructor must stop the
// timer, which would otherwise call a dead object, and tell the receiver that the queue is closed.
TEST_F(MessagePath, DestructionClosesTheQueue)
{
    {
        auto handler = makeHandler();
        handler.onConnect(recorder, app->unknownCast());
        handler.onActivate(setupAt(48000));
    }
    EXPECT_EQ(timers.running(), 0);
    EXPECT_EQ(receiver->closed.size(), 1u);
}

// Feeds messages straight to the receiving side. A message is taken only if its id is known and
// every attribute for that id is present, so foreign or half-filled messages are left for others
// to handle.
TEST(DataExchangeReceiver, OnlyCompleteDataExchangeMessagesAreTaken)
{
    auto receiver = owned(new Receiver());
    // The receiver's reference stays in the local variable above, which is declared first and so
    // outlives this handler.
    DataExchangeReceiverHandler handler(receiver.get());
    EXPECT_FALSE(handler.onMessage(nullptr));

    auto message = [](const char* id) {
        auto m = owned(new FakeMessage());
        // With a null id the setter is skipped, and the message then reports a null id, which
        // onMessage has to cope with.
        if (id)
            m->setMessageID(id);
        return m;
    };
    EXPECT_FALSE(handler.onMessage(message(nullptr)));
    EXPECT_FALSE(handler.onMessage(message("Other")));
    EXPECT_FALSE(handler.onMessage(message("DataExchange")));          // no attributes
    EXPECT_FALSE(handler.onMessage(message("DataExchangeQueueOpened"))); // no attributes
    EXPECT_FALSE(handler.onMessage(message("DataExchangeQueueClosed")));

    auto data = message("DataExchange");
    data->list().setInt("UserContextID", 4);
    EXPECT_FALSE(handler.onMessage(data)); // still no "Data"
    // With the second attribute the same message object becomes acceptable. The size comes from
    // the attribute itself, here 3 bytes, and need not match any announced block size.
    data->list().setBinary("Data", "abc", 3);
    EXPECT_TRUE(handler.onMessage(data));
    ASSERT_EQ(receiver->received.size(), 1u);
    EXPECT_EQ(std::string(receiver->received[0].begin(), receiver->received[0].end()), "abc");

    auto opened = message("DataExchangeQueueOpened");
    opened->list().setInt("UserContextID", 4);
    // The user context alone is not enough for an opening message; the block size is needed as
    // well.
    EXPECT_FALSE(handler.onMessage(opened));
    opened->list().setInt("BlockSize", 2272);
    EXPECT_TRUE(handler.onMessage(opened));
    EXPECT_EQ(receiver->opened.back(), std::make_pair(DataExchangeUserContextID(4), uint32(2272)));

    auto closed = message("DataExchangeQueueClosed");
    // A closing message needs nothing beyond the user context.
    closed->list().setInt("UserContextID", 4);
    EXPECT_TRUE(handler.onMessage(closed));
    EXPECT_EQ(receiver->closed.back(), 4u);
}

} // namespace
