// The host's own objects behave as plug-ins expect of a host: streams seek and read like files,
// parameter queues keep their points in order without growing, messages keep what is put in.

#include "connection_proxy.h"
#include "data_exchange_host.h"
#include "host_application.h"
#include "memory_stream.h"
#include "messages.h"
#include "parameter_changes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The trace starts with six bytes. Seeking 4 back from the end gives 6 - 4 = 2, a read of 8
// returns the 4 bytes left, and the position ends at 6.
TEST(MemoryStream, SeekTellReadAndWriteShareOnePosition)
{
    auto stream = owned(new qzhost::MemoryStream);
    char text[] = "abcdef";
    int32 done = 0;
    ASSERT_EQ(stream->write(text, 6, &done), kResultOk);
    EXPECT_EQ(done, 6);
    int64 at = -1;
    ASSERT_EQ(stream->seek(-4, IBStream::kIBSeekEnd, &at), kResultOk);
    EXPECT_EQ(at, 2);
    // The zeroed buffer ends the four bytes read with a zero, which the string comparison needs.
    char read[8] = {};
    ASSERT_EQ(stream->read(read, 8, &done), kResultOk);
    EXPECT_EQ(done, 4); // short read at the end
    EXPECT_STREQ(read, "cdef");
    ASSERT_EQ(stream->tell(&at), kResultOk);
    EXPECT_EQ(at, 6);
    // Reading at the end is a success with a count of 0, not an error.
    ASSERT_EQ(stream->read(read, 8, &done), kResultOk);
    EXPECT_EQ(done, 0);

    // Past the end: writing there fills the gap with zeros.
    ASSERT_EQ(stream->seek(2, IBStream::kIBSeekCur, &at), kResultOk);
    EXPECT_EQ(at, 8);
    ASSERT_EQ(stream->write(text, 1, nullptr), kResultOk);
    // The write at 8 makes nine bytes: six letters, zeros at 6 and 7, and the new letter at 8. It
    // also shows that the count pointer may be null.
    ASSERT_EQ(stream->bytes().size(), 9u);
    EXPECT_EQ(stream->bytes()[6], 0);
    EXPECT_EQ(stream->bytes()[8], 'a');

    // A target before the start, an unknown seek mode and a negative length are each refused.
    EXPECT_EQ(stream->seek(-1, IBStream::kIBSeekSet, &at), kInvalidArgument);
    EXPECT_EQ(stream->seek(0, 7, &at), kInvalidArgument);
    EXPECT_EQ(stream->read(read, -1, &done), kInvalidArgument);
}

TEST(ParameterChanges, QueuesKeepPointsInOrderAndReuseStorage)
{
    // Room for two queues of three points each, small enough for the test to reach both limits.
    auto changes = owned(new qzhost::ParameterChanges(2, 3));
    int32 index = -1;
    IParamValueQueue* queue = changes->addParameterData(7, index);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes->addParameterData(7, index), queue); // the same id gets the same queue
    // The points arrive out of order on purpose: the one at 0 must move ahead of the one at 300
    // and report index 0. Note that index is reused, first for the queue and then for the point.
    queue->addPoint(300, 0.9, index);
    queue->addPoint(0, 0.2, index);
    EXPECT_EQ(index, 0);
    queue->addPoint(300, 0.8, index); // replaces the point at 300
    ASSERT_EQ(queue->getPointCount(), 2);
    int32 offset = 0;
    ParamValue value = 0;
    ASSERT_EQ(queue->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 300);
    EXPECT_EQ(value, 0.8);
    EXPECT_EQ(queue->getPoint(2, offset, value), kInvalidArgument);
    EXPECT_EQ(changes->lastValue(7), 0.8);

    // Id 8 takes the second and last queue, so id 9 gets null.
    ASSERT_NE(changes->addParameterData(8, index), nullptr);
    EXPECT_EQ(changes->addParameterData(9, index), nullptr); // full
    // The queue holds points at 0 and 300, so the one at 10 is its third and the one at 20 finds
    // no room.
    EXPECT_EQ(queue->addPoint(10, 0.5, index), kResultOk);
    EXPECT_EQ(queue->addPoint(20, 0.5, index), kOutOfMemory);

    // Clearing must also forget the last value of id 7, or a reader could take a change from an
    // earlier block for a new one.
    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    EXPECT_EQ(changes->getParameterData(0), nullptr);
    EXPECT_FALSE(changes->lastValue(7).has_value());
}

TEST(Messages, HostCreatesMessagesAndAttributeListsOnly)
{
    auto host = owned(new qzhost::HostApplication(false));
    void* obj = nullptr;
    // The interface declares its ids as non-const character arrays, hence the casts from the
    // constant ids.
    ASSERT_EQ(host->createInstance(const_cast<char*>(IMessage::iid.data()), const_cast<char*>(IMessage::iid.data()), &obj),
              kResultOk);
    auto message = owned(static_cast<IMessage*>(obj));
    // A message that was given no id returns null, not an empty string.
    EXPECT_EQ(message->getMessageID(), nullptr);
    message->setMessageID("VarnossQZ.Test");
    EXPECT_STREQ(message->getMessageID(), "VarnossQZ.Test");

    // The list belongs to the message, so it is used as a plain pointer and not released here.
    IAttributeList* attributes = message->getAttributes();
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->setInt("open", 1), kResultOk);
    int64 i = 0;
    EXPECT_EQ(attributes->getInt("open", i), kResultOk);
    EXPECT_EQ(i, 1);
    double f = 0;
    // A value of another type and a missing key both give kResultFalse, while a null key is an
    // invalid argument. The caller can thus tell an absent value from a wrong call.
    EXPECT_EQ(attributes->getFloat("open", f), kResultFalse); // wrong type
    EXPECT_EQ(attributes->getInt("missing", i), kResultFalse);
    EXPECT_EQ(attributes->getInt(nullptr, i), kInvalidArgument);

    const char data[3] = {1, 2, 3};
    EXPECT_EQ(attributes->setBinary("Data", data, 3), kResultOk);
    // Binary data comes back as a pointer and a size, not through a buffer of the caller.
    const void* back = nullptr;
    uint32 size = 0;
    EXPECT_EQ(attributes->getBinary("Data", back, size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(static_cast<const char*>(back)[2], 3);

    EXPECT_EQ(attributes->setString("Text", u"hello"), kResultOk);
    char16_t text[8] = {};
    // The size is given in bytes, not characters: eight char16_t make 16.
    EXPECT_EQ(attributes->getString("Text", text, sizeof text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"hello");

    ASSERT_EQ(host->createInstance(const_cast<char*>(IAttributeList::iid.data()),
                                   const_cast<char*>(IAttributeList::iid.data()), &obj),
              kResultOk);
    static_cast<IAttributeList*>(obj)->release();
    // Class id and interface id must name the same type. The non-null start value shows that a
    // refusal clears the pointer.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->createInstance(const_cast<char*>(IMessage::iid.data()),
                                   const_cast<char*>(IAttributeList::iid.data()), &obj),
              kResultFalse);
    EXPECT_EQ(obj, nullptr);
}

TEST(HostApplication, OffersTheDataExchangeOnlyWhenAsked)
{
    // Both settings are tried, so the handler must appear with true and be absent with false,
    // while IHostApplication is answered either way.
    for (const bool offer : {false, true}) {
        auto host = owned(new qzhost::HostApplication(offer));
        EXPECT_EQ(bool(queryInterfaceOf<IDataExchangeHandler>(static_cast<IHostApplication*>(host.get()))), offer);
        EXPECT_TRUE(queryInterfaceOf<IHostApplication>(static_cast<IHostApplication*>(host.get())));
    }
}

// A receiver that counts what it is handed.
class CountingReceiver : public qzhost::HostObject<IDataExchangeReceiver> {
public:
    // Setting background to false asks for delivery on the main thread, so the counters below need
    // no lock.
    void PLUGIN_API queueOpened(DataExchangeUserContextID, uint32 size, TBool& background) override
    {
        ++opened;
        blockSize = size;
        background = false;
    }
    void PLUGIN_API queueClosed(DataExchangeUserContextID) override { ++closed; }
    void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID, uint32 numBlocks,
                                                 DataExchangeBlock* blocks, TBool) override
    {
        // Only the first byte of each block is kept, as a mark that tells the blocks apart. It is
        // copied because the blocks belong to the queue.
        for (uint32 i = 0; i < numBlocks; ++i)
            firstBytes.push_back(*static_cast<unsigned char*>(blocks[i].data));
    }
    int opened = 0;
    int closed = 0;
    uint32 blockSize = 0;
    std::vector<unsigned char> firstBytes;
};

TEST(DataExchangeHost, DeliversSentBlocksInOrderAndRefusesWhenFull)
{
    qzhost::DataExchangeHost exchange;
    auto receiver = owned(new CountingReceiver);
    // The receiver is set before the queue is opened, since opening it calls queueOpened at once.
    exchange.setReceiver(receiver.get());
    auto dummy = reinterpret_cast<IAudioProcessor*>(receiver.get()); // only checked for null
    DataExchangeQueueID id = 0;
    // Two blocks of 100 bytes, aligned to 32, with 0 as the user context.
    ASSERT_EQ(exchange.openQueue(dummy, 100, 2, 32, 0, &id), kResultTrue);
    EXPECT_EQ(receiver->opened, 1);
    EXPECT_EQ(receiver->blockSize, 100u);

    // Locking and freeing belong inside the process call. The flag marks that span, and the count
    // of calls outside it must still be 0 at the end.
    exchange.setInProcess(true);
    DataExchangeBlock a, b, c;
    ASSERT_EQ(exchange.lockBlock(id, &a), kResultTrue);
    ASSERT_EQ(exchange.lockBlock(id, &b), kResultTrue);
    // Both blocks are locked, so a third request fails and leaves an invalid id in c.
    EXPECT_EQ(exchange.lockBlock(id, &c), kOutOfMemory);
    EXPECT_EQ(c.blockID, InvalidDataExchangeBlockID);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data) % 32, 0u);
    EXPECT_EQ(a.size, 100u);
    *static_cast<unsigned char*>(b.data) = 2;
    *static_cast<unsigned char*>(a.data) = 1;
    // Only b is sent and a is dropped, so the delivery below hands over one block, whose first
    // byte is 2.
    ASSERT_EQ(exchange.freeBlock(id, b.blockID, true), kResultTrue);
    ASSERT_EQ(exchange.freeBlock(id, a.blockID, false), kResultTrue); // discarded
    EXPECT_EQ(exchange.freeBlock(id, a.blockID, true), kInvalidArgument); // not locked any more
    exchange.setInProcess(false);

    EXPECT_EQ(exchange.deliver(), 1);
    EXPECT_EQ(receiver->firstBytes, std::vector<unsigned char>{2});

    // A block sent just before the close still arrives, before queueClosed.
    exchange.setInProcess(true);
    ASSERT_EQ(exchange.lockBlock(id, &a), kResultTrue);
    *static_cast<unsigned char*>(a.data) = 3;
    exchange.freeBlock(id, a.blockID, true);
    exchange.setInProcess(false);
    // There is no deliver call in between: closing the queue has to hand over the waiting block
    // itself.
    ASSERT_EQ(exchange.closeQueue(id), kResultTrue);
    EXPECT_EQ(receiver->firstBytes, (std::vector<unsigned char>{2, 3}));
    EXPECT_EQ(receiver->closed, 1);
    // A closed id is no longer valid, so a second close is refused.
    EXPECT_EQ(exchange.closeQueue(id), kInvalidArgument);
    EXPECT_EQ(exchange.stats().callsOutsideProcess, 0);
}

// A connection point that counts the messages it receives.
class CountingPoint : public qzhost::HostObject<IConnectionPoint> {
public:
    tresult PLUGIN_API connect(IConnectionPoint* other) override
    {
        // The smart pointer holds a reference, so a connected peer stays alive until disconnect
        // resets it.
        peer = other;
        return kResultOk;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override
    {
        // Only the current peer can be disconnected; another pointer is refused and the connection
        // stays.
        if (other != peer.get())
            return kResultFalse;
        peer.reset();
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage*) override
    {
        ++received;
        return kResultOk;
    }
    IPtr<IConnectionPoint> peer;
    int received = 0;
};

TEST(ConnectionProxy, PassesMessagesOnTheMainThreadOnly)
{
    auto source = owned(new CountingPoint);
    auto destination = owned(new CountingPoint);
    // The proxy is built around the source and then connected to the destination, so the source
    // sees the proxy as its peer and its messages pass through it.
    auto proxy = owned(new qzhost::ConnectionProxy(source.get()));
    ASSERT_EQ(proxy->connect(destination.get()), kResultOk);
    EXPECT_EQ(source->peer.get(), proxy.get());

    auto message = owned(new qzhost::Message);
    EXPECT_EQ(source->peer->notify(message.get()), kResultOk);
    // It starts as a success, so the failure found later must come from the call. The thread is
    // joined at once, which lets the main thread read the result without a lock.
    tresult fromOtherThread = kResultOk;
    std::thread([&] { fromOtherThread = source->peer->notify(message.get()); }).join();
    EXPECT_EQ(fromOtherThread, kResultFalse);
    // Two messages were sent, but the one from the other thread must not arrive.
    EXPECT_EQ(destination->received, 1);

    EXPECT_EQ(proxy->disconnect(destination.get()), kResultOk);
    EXPECT_EQ(source->peer.get(), nullptr);
    EXPECT_EQ(proxy->notify(message.get()), kResultFalse);
}

} // namespace
