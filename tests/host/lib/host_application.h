#pragma once
// The host context handed to initialize: the host's name, message and attribute-list creation,
// the data-exchange handler when it is switched on, and the platform's run loop where one exists.

#include "data_exchange_host.h"
#include "host_object.h"

#include "sdk/vst3/idataexchange.h"
#include "sdk/vst3/ihostapplication.h"

namespace qzhost {

using namespace Steinberg::Vst;

class HostApplication : public HostObject<IHostApplication, IDataExchangeHandler> {
public:
    explicit HostApplication(bool offerDataExchange);

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

    tresult PLUGIN_API getName(String128 name) override;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override;

    tresult PLUGIN_API openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks, uint32 alignment,
                                 DataExchangeUserContextID userContextID, DataExchangeQueueID* outID) override;
    tresult PLUGIN_API closeQueue(DataExchangeQueueID queueID) override;
    tresult PLUGIN_API lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block) override;
    tresult PLUGIN_API freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID,
                                 TBool sendToController) override;

    bool offersDataExchange() const { return offerDataExchange_; }
    DataExchangeHost& dataExchange() { return dataExchange_; }

private:
    bool offerDataExchange_;
    DataExchangeHost dataExchange_;
};

} // namespace qzhost
