/*
 * Records what the code under test sends and lets a test decide when timers run. Messages created
 * by the host application end up in RecordingConnection::notify, which stores a copy of id and
 * attributes before passing the message on. Timers exist in two forms: FakeRunLoop keeps
 * references to registered handlers, while ManualTimers installs a factory whose entries add
 * themselves to its list and leave it when stopped. Both fire from a copy of their list, since a
 * callback may change the original.
 */
#include "fakes.h"

#include "sdk/vst3/timer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sdktest {

tresult PLUGIN_API FakeAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    std::u16string value;
    tresult result = get(id, value);
    if (result != kResultOk)
        return result;
    // Copies at most the buffer size; a buffer too small gets no terminator.
    std::size_t bytes = std::min<std::size_t>((value.size() + 1) * sizeof(TChar), sizeInBytes);
    std::memcpy(string, value.c_str(), bytes);
    return kResultOk;
}

// The returned pointer leads into the stored vector, so it is good only until that entry is
// replaced or the list is destroyed.
tresult PLUGIN_API FakeAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    if (!id)
        return kInvalidArgument;
    auto it = values.find(id);
    if (it == values.end() || !std::holds_alternative<std::vector<char>>(it->second))
        return kResultFalse;
    const auto& bytes = std::get<std::vector<char>>(it->second);
    data = bytes.data();
    sizeInBytes = static_cast<uint32>(bytes.size());
    return kResultOk;
}

tresult PLUGIN_API FakeHostApplication::getName(String128 name)
{
    const char16_t text[] = u"Test Host";
    // std::end lies past the terminator, so 10 units are copied for the 9 letters.
    std::copy(std::begin(text), std::end(text), name);
    return kResultOk;
}

tresult PLUGIN_API FakeHostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    // Both ids must match. When messages are refused, control falls through to kResultFalse with
    // obj already null.
    if (iidEqual(cid, IMessage::iid) && iidEqual(iid, IMessage::iid) && !refuseMessages) {
        ++messagesCreated;
        *obj = static_cast<IMessage*>(new FakeMessage());
        return kResultOk;
    }
    if (iidEqual(cid, IAttributeList::iid) && iidEqual(iid, IAttributeList::iid)) {
        *obj = static_cast<IAttributeList*>(new FakeAttributeList());
        return kResultOk;
    }
    return kResultFalse;
}

// A missing key or a value of another type throws, so a wrong message fails the test and gives no
// default.
int64 SentMessage::intValue(const std::string& key) const
{
    return std::get<int64>(values.at(key));
}

const std::vector<char>& SentMessage::binary(const std::string& key) const
{
    return std::get<std::vector<char>>(values.at(key));
}

tresult PLUGIN_API RecordingConnection::notify(IMessage* message)
{
    if (!message)
        return kInvalidArgument;
    SentMessage sent;
    sent.id = message->getMessageID() ? message->getMessageID() : "";
    if (auto* list = FCast<FakeAttributeList>(message->getAttributes()))
        sent.values = list->values;
    // Stored before forwarding, so the order holds even if the receiver causes further messages.
    // The peer's result is ignored.
    received.push_back(sent);
    if (forwardTo)
        forwardTo->notify(message);
    return kResultOk;
}

tresult PLUGIN_API FakeRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (!handler || milliseconds == 0)
        return kInvalidArgument;
    if (refuse)
        return kResultFalse;
    lastInterval = milliseconds;
    timers.push_back(IPtr<Linux::ITimerHandler>(handler));
    return kResultTrue;
}

tresult PLUGIN_API FakeRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    auto it = std::find_if(timers.begin(), timers.end(), [&](const auto& t) { return t.get() == handler; });
    if (it == timers.end())
        return kResultFalse;
    timers.erase(it);
    return kResultTrue;
}

void FakeRunLoop::fireAll()
{
    // The copy holds references too, so a handler unregistered during the round stays alive and is
    // still called.
    auto copy = timers;
    for (auto& timer : copy)
        timer->onTimer();
}

struct ManualTimers::Entry : Timer {
    Entry(ManualTimers* owner, ITimerCallback* callback) : owner(owner), callback(callback) {}
    ~Entry() override { stop(); }
    void stop() override
    {
        if (!owner)
            return;
        auto& list = owner->timers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Marks the timer as stopped, which makes the second stop from the destructor harmless.
        owner = nullptr;
    }
    ManualTimers* owner;
    ITimerCallback* callback;
};

ManualTimers::ManualTimers()
{
    setTimerFactory([this](ITimerCallback* callback, uint32 milliseconds) -> Timer* {
        if (refuse)
            return nullptr;
        lastInterval = milliseconds;
        auto* entry = new Entry(this, callback);
        timers.push_back(entry);
        return entry;
    });
}

ManualTimers::~ManualTimers()
{
    // The factory captures this, so it goes first. Entries that live on are then detached, or
    // their later stop would reach into a destroyed list.
    setTimerFactory({});
    for (Entry* entry : timers)
        entry->owner = nullptr;
}

void ManualTimers::fireAll()
{
    auto copy = timers;
    for (Entry* entry : copy) {
        // An earlier callback may have deleted this entry, so only its address is compared before
        // it is used.
        if (std::find(timers.begin(), timers.end(), entry) == timers.end())
            continue;
        // Keeps the entry alive if the callback releases its own timer.
        IPtr<Timer> keep(entry);
        entry->callback->onTimer(entry);
    }
}

int ManualTimers::running() const
{
    return static_cast<int>(timers.size());
}

} // namespace sdktest
