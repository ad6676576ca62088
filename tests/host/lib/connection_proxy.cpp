#include "connection_proxy.h"

namespace qzhost {

ConnectionProxy::ConnectionProxy(IConnectionPoint* source) : source_(source) {}

tresult PLUGIN_API ConnectionProxy::connect(IConnectionPoint* other)
{
    if (!other)
        return kInvalidArgument;
    if (destination_)
        return kResultFalse;
    destination_ = other;
    const tresult result = source_ ? source_->connect(this) : kResultFalse;
    if (result != kResultOk)
        destination_.reset();
    return result;
}

tresult PLUGIN_API ConnectionProxy::disconnect(IConnectionPoint* other)
{
    if (!other)
        return kInvalidArgument;
    if (other == source_.get()) {
        // The plug-in side is leaving on its own (as in its terminate): just forget the route.
        destination_.reset();
        return kResultOk;
    }
    if (other != destination_.get())
        return kResultFalse;
    return disconnectSource();
}

tresult ConnectionProxy::disconnectSource()
{
    if (!destination_)
        return kResultFalse;
    const tresult result = source_ ? source_->disconnect(this) : kResultOk;
    destination_.reset();
    return result;
}

tresult PLUGIN_API ConnectionProxy::notify(IMessage* message)
{
    // Messages belong on the main thread; one from anywhere else is dropped.
    if (!destination_ || std::this_thread::get_id() != mainThread_) {
        ++dropped_;
        return kResultFalse;
    }
    ++passed_;
    return destination_->notify(message);
}

} // namespace qzhost
