/*
 * Gives tests objects that behave like a host but keep everything they are told in public members.
 * Implements supplies the interface lookup and one shared reference count, so each fake writes
 * only the calls of its own interfaces. Messages own an attribute list, and the recording
 * connection copies that list, so a test can look at a message after it is gone. Nothing here
 * fires a timer by itself: time passes only when a test calls fireAll. The refuse switches make a
 * call fail on demand.
 */
#pragma once
// Small host-side stand-ins for the tests: messages, attribute lists, a host application,
// a recording connection point, a component handler and a run loop.

#include "sdk/vst3/fobject.h"
#include "sdk/vst3/interfaces.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace sdktest {

using namespace Steinberg;
using namespace Steinberg::Vst;

// An FObject answering each of the listed interfaces.
template <class... Interfaces>
class Implements : public FObject, public Interfaces... {
public:
    // Tries the listed interfaces from left to right and stops at the first match. Everything
    // else, including null arguments, goes on to FObject, which decides the answer.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj && iid && (answerInterface<Interfaces>(this, iid, obj) || ...))
            return kResultOk;
        return FObject::queryInterface(iid, obj);
    }
    // Every interface base declares its own addRef and release. Overriding them here sends all of
    // them to the one count in FObject, whichever base pointer the caller holds.
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }
};

// Stores each attribute with its type. A read succeeds only with the type that was written: after
// setInt("x", 1), getFloat("x") gives kResultFalse.
class FakeAttributeList : public Implements<IAttributeList> {
public:
    using Value = std::variant<int64, double, std::u16string, std::vector<char>>;

    tresult PLUGIN_API setInt(AttrID id, int64 value) override { return set(id, value); }
    tresult PLUGIN_API getInt(AttrID id, int64& value) override { return get(id, value); }
    tresult PLUGIN_API setFloat(AttrID id, double value) override { return set(id, value); }
    tresult PLUGIN_API getFloat(AttrID id, double& value) override { return get(id, value); }
    tresult PLUGIN_API setString(AttrID id, const TChar* string) override
    {
        return string ? set(id, std::u16string(string)) : kInvalidArgument;
    }
    tresult PLUGIN_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override
    {
        // The bytes are copied, so the caller's buffer may go away after the call.
        auto bytes = static_cast<const char*>(data);
        return set(id, std::vector<char>(bytes, bytes + sizeInBytes));
    }
    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

    // Public so that RecordingConnection can copy the whole map and tests can inspect it.
    std::map<std::string, Value> values;

private:
    template <class T>
    tresult set(AttrID id, T value)
    {
        if (!id)
            return kInvalidArgument;
        // Replaces an earlier value under the same id, even one of another type.
        values[id] = std::move(value);
        return kResultOk;
    }
    template <class T>
    tresult get(AttrID id, T& value)
    {
        if (!id)
            return kInvalidArgument;
        auto it = values.find(id);
        // An absent id and a wrong type give the same result, and the caller's value is left
        // untouched in both cases.
        if (it == values.end() || !std::holds_alternative<T>(it->second))
            return kResultFalse;
        value = std::get<T>(it->second);
        return kResultOk;
    }
};

class FakeMessage : public Implements<IMessage> {
public:
    FakeMessage() : attributes(owned(new FakeAttributeList())) {}
    // Tells an id that was never set from an empty one: a new message gives null, while after
    // setMessageID("") it gives an empty string.
    FIDString PLUGIN_API getMessageID() override { return id.empty() && !idSet ? nullptr : id.c_str(); }
    void PLUGIN_API setMessageID(FIDString newId) override
    {
        idSet = newId != nullptr;
        id = newId ? newId : "";
    }
    // No reference is added, so the caller must not release the list, which lives as long as the
    // message holds it.
    IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }

    FakeAttributeList& list() { return *attributes; }

private:
    std::string id;
    bool idSet = false;
    IPtr<FakeAttributeList> attributes;
};

// A host without an exchange handler, which makes it the context for testing the message route.
class FakeHostApplication : public Implements<IHostApplication> {
public:
    tresult PLUGIN_API getName(String128 name) override;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override;

    int messagesCreated = 0;
    bool refuseMessages = false;
};

// A host context that also offers a data-exchange handler or a run loop is built by tests.

// A recorded message: its id and a copy of its attributes.
struct SentMessage {
    std::string id;
    std::map<std::string, FakeAttributeList::Value> values;

    // Expects the key to be present with an integer value and throws otherwise; binary does the
    // same for byte data.
    int64 intValue(const std::string& key) const;
    const std::vector<char>& binary(const std::string& key) const;
};

class RecordingConnection : public Implements<IConnectionPoint> {
public:
    tresult PLUGIN_API connect(IConnectionPoint* other) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override
    {
        ++disconnects;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage* message) override;

    std::vector<SentMessage> received;
    int disconnects = 0;
    // When set, messages are passed on to this point as well.
    IConnectionPoint* forwardTo = nullptr;
};

// Most calls go into one list, so a test can check their order, for example begin, perform, end.
// Restarts and program changes have their own lists and do not show up in calls.
class FakeComponentHandler : public Implements<IComponentHandler, IComponentHandler2, IUnitHandler> {
public:
    tresult PLUGIN_API beginEdit(ParamID id) override { return log("begin", id); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
    {
        lastValue = value;
        return log("perform", id);
    }
    tresult PLUGIN_API endEdit(ParamID id) override { return log("end", id); }
    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        restarts.push_back(flags);
        return kResultOk;
    }
    tresult PLUGIN_API setDirty(TBool state) override { return log("dirty", state); }
    tresult PLUGIN_API requestOpenEditor(FIDString name) override { return log("open", 0); }
    tresult PLUGIN_API startGroupEdit() override { return log("startGroup", 0); }
    tresult PLUGIN_API finishGroupEdit() override { return log("finishGroup", 0); }
    tresult PLUGIN_API notifyUnitSelection(UnitID unitId) override { return log("unit", unitId); }
    tresult PLUGIN_API notifyProgramListChange(ProgramListID listId, int32 programIndex) override
    {
        programChanges.push_back({listId, programIndex});
        return kResultOk;
    }

    std::vector<std::pair<std::string, int64>> calls;
    std::vector<int32> restarts;
    std::vector<std::pair<ProgramListID, int32>> programChanges;
    // Parameter values are normalized to 0 to 1, so -1 means that no edit has been performed yet.
    ParamValue lastValue = -1;

private:
    // Every logged call succeeds, so the caller under test never sees a refusal from here.
    tresult log(const char* what, int64 value)
    {
        calls.push_back({what, value});
        return kResultOk;
    }
};

// A run loop whose timers fire only when the test says so.
class FakeRunLoop : public Implements<Linux::IRunLoop> {
public:
    // Only timers are supported; registering for file descriptors is turned down.
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        return kNotImplemented;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override { return kNotImplemented; }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override;

    // Calls every registered timer once.
    void fireAll();
    std::size_t timerCount() const { return timers.size(); }
    Linux::TimerInterval lastInterval = 0;
    bool refuse = false;

private:
    // Holds a reference to each handler until it is unregistered.
    std::vector<IPtr<Linux::ITimerHandler>> timers;
};

// A timer driven by hand, for the injectable timer factory.
class ManualTimers {
public:
    // Installs this object as the source of timers, and the destructor takes it out again. It
    // should therefore exist before the code under test asks for a timer.
    ManualTimers();
    ~ManualTimers();
    // Fires every running timer once.
    void fireAll();
    // Counts timers that were created and not yet stopped or destroyed, so 0 shows that none was
    // left behind.
    int running() const;
    uint32 lastInterval = 0;
    // While set, the factory returns null, as if no timer could be had.
    bool refuse = false;

    struct Entry;
    // Plain pointers without ownership: whoever asked for a timer owns it, and each entry removes
    // itself when stopped.
    std::vector<Entry*> timers;
};

} // namespace sdktest
