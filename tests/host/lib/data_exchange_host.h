#pragma once
// The host side of the processor-to-controller data exchange: queues of preallocated blocks that
// the processor locks and sends inside process, delivered to the controller's receiver on the
// main thread by deliver().

#include "sdk/vst3/idataexchange.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qzhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

class DataExchangeHost {
public:
    struct Stats {
        int queuesOpened = 0;
        int queuesClosed = 0;
        int blocksLocked = 0;
        int blocksSent = 0;
        int blocksDiscarded = 0;
        int blocksDelivered = 0;
        int deliveries = 0;         // receiver calls carrying blocks
        int lockRefusals = 0;       // every block was in use
        int callsOutsideProcess = 0; // lockBlock or freeBlock outside a process call
        bool backgroundRequested = false;
        uint32 lastBlockSize = 0;
        uint32 lastNumBlocks = 0;
        uint32 lastAlignment = 0;
    };

    DataExchangeHost();
    ~DataExchangeHost();

    // The controller that receives the blocks; borrowed, cleared before the controller goes.
    void setReceiver(IDataExchangeReceiver* receiver) { receiver_ = receiver; }
    void setInProcess(bool inProcess) { inProcess_ = inProcess; }

    tresult openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks, uint32 alignment,
                      DataExchangeUserContextID userContextID, DataExchangeQueueID* outID);
    tresult closeQueue(DataExchangeQueueID queueID);
    tresult lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block);
    tresult freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID, TBool sendToController);

    // Main thread: hands every sent block to the receiver. Returns the number delivered.
    int deliver();

    Stats stats() const;
    int openQueues() const;

private:
    struct Queue;
    int deliverQueue(Queue& queue);

    IDataExchangeReceiver* receiver_ = nullptr;
    bool inProcess_ = false;
    mutable std::mutex mutex_;
    std::map<DataExchangeQueueID, std::unique_ptr<Queue>> queues_;
    DataExchangeQueueID nextId_ = 1;
    Stats stats_;
};

} // namespace qzhost
