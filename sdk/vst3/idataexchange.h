#pragma once
// Streaming blocks of data from the processor to the controller.

#include "sdk/vst3/funknown.h"

namespace Steinberg::Vst {

class IAudioProcessor;

inline constexpr DataExchangeQueueID InvalidDataExchangeQueueID = kMaxInt32;
inline constexpr DataExchangeBlockID InvalidDataExchangeBlockID = kMaxInt32;

struct DataExchangeBlock {
    void* data = nullptr;
    uint32 size = 0;
    DataExchangeBlockID blockID = InvalidDataExchangeBlockID;
};

static_assert(sizeof(DataExchangeBlock) == 16 && offsetof(DataExchangeBlock, size) == 8 &&
              offsetof(DataExchangeBlock, blockID) == 12);

// Offered by the host through its context.
class IDataExchangeHandler : public FUnknown {
public:
    // Main thread; the component is initialised, connected and not active. alignment 0: default.
    virtual tresult PLUGIN_API openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks,
                                         uint32 alignment, DataExchangeUserContextID userContextID,
                                         DataExchangeQueueID* outID) = 0;
    virtual tresult PLUGIN_API closeQueue(DataExchangeQueueID queueID) = 0;
    // Only inside process. kOutOfMemory when every block is in use.
    virtual tresult PLUGIN_API lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block) = 0;
    virtual tresult PLUGIN_API freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID,
                                         TBool sendToController) = 0;

    static constexpr Uid iid = makeUid(0x36D551BD, 0x6FF54F08, 0xB48E830D, 0x8BD5A03B);
};

// Implemented by the controller.
class IDataExchangeReceiver : public FUnknown {
public:
    virtual void PLUGIN_API queueOpened(DataExchangeUserContextID userContextID, uint32 blockSize,
                                        TBool& dispatchOnBackgroundThread) = 0;
    virtual void PLUGIN_API queueClosed(DataExchangeUserContextID userContextID) = 0;
    // Block data is valid only during this call.
    virtual void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID userContextID, uint32 numBlocks,
                                                         DataExchangeBlock* blocks, TBool onBackgroundThread) = 0;

    static constexpr Uid iid = makeUid(0x45A759DC, 0x84FA4907, 0xABCB6175, 0x2FC786B6);
};

} // namespace Steinberg::Vst
