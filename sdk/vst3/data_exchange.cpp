/*
 * Carries fixed-size data blocks from the audio thread to a receiver, either through the host's
 * own exchange handler or, without one or when forced, through messages to the connected peer.
 * onConnect supplies the peer and host, onActivate opens a queue from the callback's
 * configuration, and the audio thread then takes a block, fills it and sends or discards it. On
 * the message path two index rings link the threads: sent blocks go to the UI timer, which
 * delivers them and returns them as free. On the receiving side, onMessage turns those messages
 * back into receiver calls.
 */
#include "sdk/vst3/data_exchange.h"

#include "sdk/vst3/ihostapplication.h"
#include "sdk/vst3/timer.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

namespace Steinberg::Vst {

namespace {

constexpr DataExchangeBlock kInvalidBlock{nullptr, 0, InvalidDataExchangeBlockID};

constexpr const char* kQueueOpenedMessage = "DataExchangeQueueOpened";
constexpr const char* kQueueClosedMessage = "DataExchangeQueueClosed";
constexpr const char* kBlockMessage = "DataExchange";
constexpr const char* kUserContextAttribute = "UserContextID";
constexpr const char* kBlockSizeAttribute = "BlockSize";
constexpr const char* kDataAttribute = "Data";

// Single-producer single-consumer ring of block indexes; allocates only when made.
class IndexQueue {
public:
    // One slot more than the capacity, because a slot always stays empty to tell a full ring from
    // an empty one.
    explicit IndexQueue(std::size_t capacity) : slots(capacity + 1) {}

    bool push(uint32 value)
    {
        // The producer alone writes this position, so a relaxed read of it is enough; the other
        // side's position needs acquire.
        std::size_t tail = writePos.load(std::memory_order_relaxed);
        std::size_t next = (tail + 1) % slots.size();
        // For capacity 3 there are 4 slots: writing at 3 while the reader is at 0 gives next = 0,
        // which means full.
        if (next == readPos.load(std::memory_order_acquire))
            return false;
        slots[tail] = value;
        // Release publishes the slot's value, and what was written to the block before it, to the
        // consumer that acquires this position; storing the position before the slot would expose
        // an old index.
        writePos.store(next, std::memory_order_release);
        return true;
    }

    bool pop(uint32& value)
    {
        std::size_t head = readPos.load(std::memory_order_relaxed);
        if (head == writePos.load(std::memory_order_acquire))
            return false;
        value = slots[head];
        // Only after the value is copied out may the producer reuse the slot, so this store comes
        // last.
        readPos.store((head + 1) % slots.size(), std::memory_order_release);
        return true;
    }

private:
    std::vector<uint32> slots;
    std::atomic<std::size_t> readPos{0};
    std::atomic<std::size_t> writePos{0};
};

IPtr<IMessage> newMessage(IHostApplication* host, const char* id)
{
    TUID cid;
    TUID iid;
    std::memcpy(cid, IMessage::iid.bytes, sizeof(TUID));
    std::memcpy(iid, IMessage::iid.bytes, sizeof(TUID));
    void* obj = nullptr;
    if (!host || host->createInstance(cid, iid, &obj) != kResultOk || !obj)
        return {};
    auto message = owned(static_cast<IMessage*>(obj));
    message->setMessageID(id);
    return message;
}

} // namespace

// The message path: a pool of blocks, lent to the audio thread one at a time and sent to the
// peer as messages from a UI-thread timer.
class DataExchangeHandler::MessageQueue final : public ITimerCallback {
public:
    // Gives a running queue or null. On each failure after construction the unique_ptr destroys
    // the partly built queue, and the destructor frees the blocks made so far.
    static std::unique_ptr<MessageQueue> open(const Config& config, IHostApplication* host, IConnectionPoint* peer)
    {
        if (!host || !peer || config.blockSize == 0 || config.numBlocks == 0)
            return nullptr;
        std::unique_ptr<MessageQueue> queue;
        try {
            queue.reset(new MessageQueue(config, host, peer));
            if (!queue->allocate())
                return nullptr;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        queue->timer = owned(Timer::create(queue.get(), 1));
        if (!queue->timer)
            return nullptr;
        // From here on the destructor also announces the closing; a queue that failed earlier
        // stays silent towards the peer.
        queue->opened = true;
        if (auto message = newMessage(host, kQueueOpenedMessage)) {
            if (IAttributeList* attributes = message->getAttributes()) {
                attributes->setInt(kUserContextAttribute, config.userContextID);
                attributes->setInt(kBlockSizeAttribute, config.blockSize);
            }
            peer->notify(message);
        }
        return queue;
    }

    ~MessageQueue() override
    {
        // The timer goes first, as its callback reads the blocks that are freed next.
        if (timer) {
            timer->stop();
            timer.reset();
        }
        // The aligned delete must get the same alignment the blocks were allocated with.
        for (void* block : blocks)
            ::operator delete(block, std::align_val_t(alignment));
        if (!opened)
            return;
        if (auto message = newMessage(host, kQueueClosedMessage)) {
            if (IAttributeList* attributes = message->getAttributes())
                attributes->setInt(kUserContextAttribute, config.userContextID);
            peer->notify(message);
        }
    }

    // Audio thread: blocks discarded earlier first, then free ones.
    bool lock(DataExchangeBlock& block)
    {
        // Only one block is out at a time; a second lock fails until free is called.
        if (locked >= 0)
            return false;
        uint32 index;
        // This list belongs to the audio thread alone and needs no atomics. Taking from it first
        // lets discarded blocks go round without passing through the UI thread.
        if (!discarded.empty()) {
            index = discarded.back();
            discarded.pop_back();
        } else if (!freeBlocks.pop(index)) {
            return false;
        }
        locked = static_cast<int32>(index);
        // The id is a constant 0, since with one block lent at a time the index in locked already
        // identifies it.
        block = {blocks[index], config.blockSize, 0};
        return true;
    }

    // Audio thread: sends the lent block or keeps it for reuse.
    bool free(bool send)
    {
        if (locked < 0)
            return false;
        auto index = static_cast<uint32>(locked);
        locked = -1;
        // After a successful push the block belongs to the UI thread until its index comes back
        // through freeBlocks.
        if (send && outgoing.push(index))
            return true;
        // A discarded index can't be pushed to freeBlocks, whose single producer is the UI thread.
        discarded.push_back(index); // capacity reserved: never allocates
        return !send;
    }

    // UI thread: delivers what the audio thread sent.
    void onTimer(Timer*) override
    {
        uint32 index;
        while (outgoing.pop(index)) {
            if (auto message = newMessage(host, kBlockMessage)) {
                if (IAttributeList* attributes = message->getAttributes()) {
                    attributes->setInt(kUserContextAttribute, config.userContextID);
                    attributes->setBinary(kDataAttribute, blocks[index], config.blockSize);
                }
                peer->notify(message);
            }
            // Returned even when no message could be made, otherwise the pool would shrink by a
            // block each time. There is room, as the ring holds numBlocks indexes and each exists
            // once.
            freeBlocks.push(index);
        }
    }

private:
    MessageQueue(const Config& config, IHostApplication* host, IConnectionPoint* peer)
        : config(config), host(host), peer(peer), freeBlocks(config.numBlocks), outgoing(config.numBlocks)
    {
        alignment = config.alignment;
        // Keeps powers of two only: 64 & 63 is 0 and passes, while 48 & 47 is 32 and falls back to
        // the default, as does 0.
        if (alignment == 0 || (alignment & (alignment - 1)) != 0)
            alignment = alignof(std::max_align_t);
    }

    bool allocate()
    {
        // Reserving before the loop means push_back can't throw and lose a block just allocated;
        // it also gives discarded its full size before the audio thread uses it.
        blocks.reserve(config.numBlocks);
        discarded.reserve(config.numBlocks);
        for (uint32 i = 0; i < config.numBlocks; ++i) {
            void* block = ::operator new(config.blockSize, std::align_val_t(alignment), std::nothrow);
            if (!block)
                return false;
            std::memset(block, 0, config.blockSize);
            blocks.push_back(block);
            // Filling the ring from this thread is fine because neither the timer nor the audio
            // thread has the queue yet.
            freeBlocks.push(i);
        }
        return true;
    }

    Config config;
    std::size_t alignment;
    IPtr<IHostApplication> host;
    IPtr<IConnectionPoint> peer;
    std::vector<void*> blocks;
    IndexQueue freeBlocks;
    IndexQueue outgoing;
    std::vector<uint32> discarded;
    int32 locked = -1;
    IPtr<Timer> timer;
    bool opened = false;
};

DataExchangeHandler::DataExchangeHandler(IAudioProcessor* processor, ConfigCallback callback)
    : processor(processor), configCallback(std::move(callback)), currentBlock(kInvalidBlock)
{
}

DataExchangeHandler::~DataExchangeHandler()
{
    closeQueue();
}

void DataExchangeHandler::onConnect(IConnectionPoint* other, FUnknown* context)
{
    peer = other;
    hostContext = context;
    // Null when the host lacks this interface; openQueue then takes the message path.
    hostHandler = queryInterfaceOf<IDataExchangeHandler>(context);
}

void DataExchangeHandler::onDisconnect(IConnectionPoint* other)
{
    closeQueue();
    peer.reset();
    hostContext.reset();
    hostHandler.reset();
}

void DataExchangeHandler::onActivate(const ProcessSetup& setup, bool forceUseMessageHandling)
{
    Config wanted;
    // Without a callback, or when it declines, nothing changes: a queue that is already open stays
    // open.
    if (!configCallback || !configCallback(wanted, setup))
        return;
    if (queueID != InvalidDataExchangeQueueID) {
        // Activating again with an equal configuration keeps the queue and its blocks; a different
        // one needs a new queue, so the old one is closed first.
        if (wanted == config)
            return;
        closeQueue();
    }
    openQueue(wanted, forceUseMessageHandling);
}

void DataExchangeHandler::onDeactivate()
{
    closeQueue();
}

void DataExchangeHandler::openQueue(const Config& wanted, bool forceMessages)
{
    config = wanted;
    // The host path is final once chosen: if the host refuses, queueID stays invalid and no block
    // is handed out.
    if (hostHandler && !forceMessages) {
        DataExchangeQueueID id = InvalidDataExchangeQueueID;
        if (hostHandler->openQueue(processor, config.blockSize, config.numBlocks, config.alignment,
                                   config.userContextID, &id) == kResultTrue)
            queueID = id;
        return;
    }
    auto host = queryInterfaceOf<IHostApplication>(hostContext.get());
    messageQueue = MessageQueue::open(config, host.get(), peer.get());
    // Any valid value would do, since messageQueue being set is what selects the message path; the
    // id only marks the queue as open.
    if (messageQueue)
        queueID = 0;
}

void DataExchangeHandler::closeQueue()
{
    // The block's memory goes away with the queue, so the pointer is forgotten first. Nothing here
    // locks out the audio thread, so processing must have ended before this call.
    currentBlock = kInvalidBlock;
    if (queueID == InvalidDataExchangeQueueID)
        return;
    if (messageQueue)
        messageQueue.reset();
    else if (hostHandler)
        hostHandler->closeQueue(queueID);
    queueID = InvalidDataExchangeQueueID;
}

DataExchangeBlock DataExchangeHandler::getCurrentOrNewBlock()
{
    if (!enabled || queueID == InvalidDataExchangeQueueID)
        return kInvalidBlock;
    // Repeated calls return the same block until it is sent or discarded, so data can be gathered
    // in it over several process calls.
    if (currentBlock.blockID != InvalidDataExchangeBlockID)
        return currentBlock;
    DataExchangeBlock block = kInvalidBlock;
    bool locked = messageQueue ? messageQueue->lock(block)
                               : hostHandler && hostHandler->lockBlock(queueID, &block) == kResultTrue;
    // When no block is available the caller gets the invalid one, and the next call tries again.
    currentBlock = locked ? block : kInvalidBlock;
    return currentBlock;
}

bool DataExchangeHandler::freeCurrentBlock(bool send)
{
    // Having nothing to free counts as success, so callers may send or discard without checking
    // first.
    if (queueID == InvalidDataExchangeQueueID || currentBlock.blockID == InvalidDataExchangeBlockID)
        return true;
    bool result;
    if (messageQueue)
        result = messageQueue->free(send);
    else
        result = hostHandler && hostHandler->freeBlock(queueID, currentBlock.blockID, send) == kResultTrue;
    // Cleared whatever the result, so the next request locks a new block.
    currentBlock = kInvalidBlock;
    return result;
}

bool DataExchangeHandler::sendCurrentBlock()
{
    return freeCurrentBlock(true);
}

bool DataExchangeHandler::discardCurrentBlock()
{
    return freeCurrentBlock(false);
}

// Handles the three message ids the queue sends and returns false for others, which lets the
// caller pass those on elsewhere.
bool DataExchangeReceiverHandler::onMessage(IMessage* message)
{
    if (!message || !receiver)
        return false;
    FIDString id = message->getMessageID();
    IAttributeList* attributes = message->getAttributes();
    if (!id || !attributes)
        return false;
    int64 userContext = 0;
    if (FIDStringsEqual(id, kBlockMessage)) {
        const void* data = nullptr;
        uint32 size = 0;
        if (attributes->getInt(kUserContextAttribute, userContext) != kResultOk ||
            attributes->getBinary(kDataAttribute, data, size) != kResultOk)
            return false;
        // The cast only fits the block's non-const pointer. The bytes are handed on without a
        // copy, so they are good only as long as the message keeps them.
        DataExchangeBlock block{const_cast<void*>(data), size, 0};
        receiver->onDataExchangeBlocksReceived(static_cast<DataExchangeUserContextID>(userContext), 1, &block, false);
        return true;
    }
    if (FIDStringsEqual(id, kQueueOpenedMessage)) {
        int64 blockSize = 0;
        if (attributes->getInt(kUserContextAttribute, userContext) != kResultOk ||
            attributes->getInt(kBlockSizeAttribute, blockSize) != kResultOk)
            return false;
        // Blocks arrive by timer on the UI thread, whatever the receiver asks for.
        TBool dispatchOnBackgroundThread = false;
        receiver->queueOpened(static_cast<DataExchangeUserContextID>(userContext), static_cast<uint32>(blockSize),
                              dispatchOnBackgroundThread);
        return true;
    }
    if (FIDStringsEqual(id, kQueueClosedMessage)) {
        if (attributes->getInt(kUserContextAttribute, userContext) != kResultOk)
            return false;
        receiver->queueClosed(static_cast<DataExchangeUserContextID>(userContext));
        return true;
    }
    return false;
}

} // namespace Steinberg::Vst
