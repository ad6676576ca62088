#pragma once
// Streaming fixed-size blocks from the processor to the controller.
//
// DataExchangeHandler (processor side) uses the host's IDataExchangeHandler when the host
// context offers one; otherwise it falls back to messages through the connection point,
// delivered by a 1 ms UI-thread timer. DataExchangeReceiverHandler (controller side) turns those
// messages back into IDataExchangeReceiver calls.

#include "sdk/vst3/iaudioprocessor.h"
#include "sdk/vst3/idataexchange.h"
#include "sdk/vst3/imessage.h"

#include <functional>
#include <memory>

namespace Steinberg::Vst {

class DataExchangeHandler {
public:
    struct Config {
        uint32 blockSize = 0;
        uint32 numBlocks = 0;
        uint32 alignment = 32;
        DataExchangeUserContextID userContextID = 0;

        bool operator==(const Config& other) const = default;
    };
    // Fills the configuration for a processing set-up; false: no queue.
    using ConfigCallback = std::function<bool(Config& config, const ProcessSetup& setup)>;

    DataExchangeHandler(IAudioProcessor* processor, ConfigCallback callback);
    ~DataExchangeHandler();
    DataExchangeHandler(const DataExchangeHandler&) = delete;
    DataExchangeHandler& operator=(const DataExchangeHandler&) = delete;

    // From the component's connect: keeps the peer and the host context and looks for the
    // host's handler on the context.
    void onConnect(IConnectionPoint* other, FUnknown* hostContext);
    // From disconnect: closes the queue and forgets peer, context and handler.
    void onDisconnect(IConnectionPoint* other);
    // From setActive(true), on the UI thread: opens the queue (again, if the configuration
    // changed). With forceUseMessageHandling the message path is used even with a host handler.
    void onActivate(const ProcessSetup& setup, bool forceUseMessageHandling = false);
    // From setActive(false).
    void onDeactivate();

    // Audio thread, inside process. The block already held, or a new one; the invalid block
    // (blockID InvalidDataExchangeBlockID) when disabled, without a queue or when it is full.
    DataExchangeBlock getCurrentOrNewBlock();
    // Sends / discards the held block. True when nothing was held, no queue is open, or the
    // queue took it.
    bool sendCurrentBlock();
    bool discardCurrentBlock();

    void enable(bool state) { enabled = state; }
    bool isEnabled() const { return enabled; }

    class MessageQueue;

private:
    void openQueue(const Config& config, bool forceMessages);
    void closeQueue();
    bool freeCurrentBlock(bool send);

    IAudioProcessor* processor;
    ConfigCallback configCallback;
    IPtr<IConnectionPoint> peer;
    IPtr<FUnknown> hostContext;
    IPtr<IDataExchangeHandler> hostHandler;
    std::unique_ptr<MessageQueue> messageQueue;
    Config config;
    DataExchangeQueueID queueID = InvalidDataExchangeQueueID;
    DataExchangeBlock currentBlock;
    bool enabled = true;
};

class DataExchangeReceiverHandler {
public:
    explicit DataExchangeReceiverHandler(IDataExchangeReceiver* receiver) : receiver(receiver) {}

    // True when the message was one of the data-exchange messages and went to the receiver;
    // false for any other message (and for null), which the caller handles itself.
    bool onMessage(IMessage* message);

private:
    IDataExchangeReceiver* receiver;
};

} // namespace Steinberg::Vst
