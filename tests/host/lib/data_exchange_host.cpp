/*
 * Runs queues of fixed-size blocks, each queue cut from one aligned allocation. A block goes from
 * Free to Locked in lockBlock, then freeBlock either returns it to Free or marks it Sent.
 * deliverQueue passes the sent blocks to the receiver in sending order and only then frees them.
 * One mutex guards the queue map, block states and counters, and it is released around every
 * receiver call so that the receiver can call back into the host.
 */
#include "data_exchange_host.h"

#include <cstdint>
#include <new>

namespace qzhost {

namespace {
constexpr uint32 kDefaultAlignment = 16;
} // namespace

struct DataExchangeHost::Queue {
    enum class BlockState { Free, Locked, Sent };

    uint32 blockSize = 0;
    uint32 stride = 0;
    uint32 alignment = 0;
    DataExchangeUserContextID userContextID = 0;
    std::byte* storage = nullptr;
    std::vector<BlockState> states;
    std::vector<DataExchangeBlockID> sent; // in the order they were sent
    std::vector<DataExchangeBlock> handOver;

    // Aligned delete must get the same alignment as the allocation, so alignment is set before
    // storage. A null storage is harmless here.
    ~Queue() { ::operator delete[](storage, std::align_val_t(alignment)); }
};

DataExchangeHost::DataExchangeHost() = default;
DataExchangeHost::~DataExchangeHost() = default;

tresult DataExchangeHost::openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks,
                                    uint32 alignment, DataExchangeUserContextID userContextID,
                                    DataExchangeQueueID* outID)
{
    if (outID)
        *outID = InvalidDataExchangeQueueID;
    // The bit test accepts 0 and powers of two: 16 & 15 is 0, while 24 & 23 is 16 and is refused.
    if (!processor || !outID || blockSize == 0 || numBlocks == 0 || (alignment & (alignment - 1)) != 0)
        return kInvalidArgument;
    if (!receiver_)
        return kResultFalse;
    const uint32 align = alignment ? alignment : kDefaultAlignment;
    // Rounds the block size up so that every block starts aligned: 100 bytes at alignment 16 give
    // 115 / 16 * 16 = 112. The 64-bit arithmetic keeps both this sum and the total below from
    // wrapping before the 1 GiB limit is checked.
    const uint64_t stride = (uint64_t(blockSize) + align - 1) / align * align;
    if (stride * numBlocks > (uint64_t(1) << 30))
        return kOutOfMemory;

    auto queue = std::make_unique<Queue>();
    queue->blockSize = blockSize;
    queue->stride = uint32(stride);
    queue->alignment = align;
    queue->userContextID = userContextID;
    queue->storage = static_cast<std::byte*>(::operator new[](size_t(stride * numBlocks), std::align_val_t(align)));
    queue->states.assign(numBlocks, Queue::BlockState::Free);
    // A block is in the sent list at most once, so numBlocks entries are enough and freeBlock
    // never allocates during processing.
    queue->sent.reserve(numBlocks);
    queue->handOver.reserve(numBlocks);

    DataExchangeQueueID id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        queues_[id] = std::move(queue);
        ++stats_.queuesOpened;
        stats_.lastBlockSize = blockSize;
        stats_.lastNumBlocks = numBlocks;
        // Records the alignment as requested, so it stays 0 when the default was applied.
        stats_.lastAlignment = alignment;
    }
    *outID = id;

    // The queue is already registered and the ID written, so the receiver is told about a usable
    // queue. Its background wish is only noted; delivery still happens in deliver() or
    // closeQueue().
    TBool background = false;
    receiver_->queueOpened(userContextID, blockSize, background);
    if (background) {
        std::lock_guard lock(mutex_);
        stats_.backgroundRequested = true;
    }
    return kResultTrue;
}

tresult DataExchangeHost::closeQueue(DataExchangeQueueID queueID)
{
    Queue* queue = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto it = queues_.find(queueID);
        if (it == queues_.end())
            return kInvalidArgument;
        // The lock ends here because deliverQueue takes the same non-recursive mutex.
        queue = it->second.get();
    }
    // Every block sent before the close reaches the controller.
    deliverQueue(*queue);
    // Copied now because erasing the queue destroys it, and queueClosed still needs the context.
    const DataExchangeUserContextID context = queue->userContextID;
    {
        std::lock_guard lock(mutex_);
        queues_.erase(queueID);
        ++stats_.queuesClosed;
    }
    if (receiver_)
        receiver_->queueClosed(context);
    return kResultTrue;
}

tresult DataExchangeHost::lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block)
{
    if (!block)
        return kInvalidArgument;
    *block = DataExchangeBlock{nullptr, 0, InvalidDataExchangeBlockID};
    std::lock_guard lock(mutex_);
    // A call outside processing is counted, not refused.
    if (!inProcess_)
        ++stats_.callsOutsideProcess;
    const auto it = queues_.find(queueId);
    if (it == queues_.end())
        return kInvalidArgument;
    Queue& queue = *it->second;
    // Takes the lowest free block. Block i starts at i * stride, so with a stride of 112 block 2
    // lies at byte 224.
    for (size_t i = 0; i < queue.states.size(); ++i) {
        if (queue.states[i] != Queue::BlockState::Free)
            continue;
        queue.states[i] = Queue::BlockState::Locked;
        ++stats_.blocksLocked;
        *block = DataExchangeBlock{queue.storage + i * queue.stride, queue.blockSize, DataExchangeBlockID(i)};
        return kResultTrue;
    }
    ++stats_.lockRefusals;
    return kOutOfMemory;
}

tresult DataExchangeHost::freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID, TBool sendToController)
{
    std::lock_guard lock(mutex_);
    if (!inProcess_)
        ++stats_.callsOutsideProcess;
    const auto it = queues_.find(queueId);
    if (it == queues_.end())
        return kInvalidArgument;
    Queue& queue = *it->second;
    // The range check must come first, as it protects the index. Freeing a block twice, or one
    // already sent, fails because it is no longer Locked.
    if (blockID >= queue.states.size() || queue.states[blockID] != Queue::BlockState::Locked)
        return kInvalidArgument;
    if (sendToController) {
        queue.states[blockID] = Queue::BlockState::Sent;
        queue.sent.push_back(blockID);
        ++stats_.blocksSent;
    } else {
        queue.states[blockID] = Queue::BlockState::Free;
        ++stats_.blocksDiscarded;
    }
    return kResultTrue;
}

int DataExchangeHost::deliverQueue(Queue& queue)
{
    {
        std::lock_guard lock(mutex_);
        // Moving the list to handOver lets the processor send more blocks during the receiver
        // call; those wait for the next delivery.
        queue.handOver.clear();
        for (const DataExchangeBlockID id : queue.sent) {
            std::byte* data = queue.storage + size_t(id) * queue.stride;
            queue.handOver.push_back(DataExchangeBlock{data, queue.blockSize, id});
        }
        queue.sent.clear();
    }
    const int count = int(queue.handOver.size());
    if (count > 0 && receiver_)
        receiver_->onDataExchangeBlocksReceived(queue.userContextID, uint32(count), queue.handOver.data(), false);
    std::lock_guard lock(mutex_);
    // Until this point the blocks stay Sent, so lockBlock cannot reuse memory the receiver is
    // still reading. Without a receiver they are freed all the same.
    for (const DataExchangeBlock& block : queue.handOver)
        queue.states[block.blockID] = Queue::BlockState::Free;
    if (count > 0) {
        stats_.blocksDelivered += count;
        ++stats_.deliveries;
    }
    return count;
}

int DataExchangeHost::deliver()
{
    // Pointers are collected first because deliverQueue locks the mutex itself. The queues must
    // stay open until the loop ends.
    std::vector<Queue*> open;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, queue] : queues_)
            open.push_back(queue.get());
    }
    int total = 0;
    for (Queue* queue : open)
        total += deliverQueue(*queue);
    return total;
}

DataExchangeHost::Stats DataExchangeHost::stats() const
{
    std::lock_guard lock(mutex_);
    return stats_;
}

int DataExchangeHost::openQueues() const
{
    std::lock_guard lock(mutex_);
    return int(queues_.size());
}

} // namespace qzhost
