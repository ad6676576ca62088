/*
 * Keeps two tables under one mutex: the dependents registered on each object, and a queue of
 * object and message pairs to be delivered later. Immediate triggers and the flushing of the queue
 * both end in notify, which copies the dependents while locked and calls them after unlocking. The
 * tables hold plain pointers and take no references, so forgetObject has to run before an object
 * or dependent goes away. The one instance is made on demand and deleted by a static destructor.
 */
#include "sdk/vst3/update_handler.h"

#include "sdk/vst3/fobject.h"

#include <algorithm>
#include <atomic>

namespace Steinberg {

namespace {
// Constant initialization puts the null in place before any dynamic initializer runs, so a static
// constructor in another source file can already ask for the handler.
constinit std::atomic<UpdateHandler*> handler{nullptr};

// The handler goes with the module image (its unload or the end of the process). The pointer
// itself stays readable, so an object that unregisters from a later static destructor finds
// no handler and does nothing.
struct HandlerRelease {
    ~HandlerRelease() { delete handler.exchange(nullptr, std::memory_order_acq_rel); }
} handlerRelease;
} // namespace

UpdateHandler* UpdateHandler::instance(bool create)
{
    static std::mutex creation;
    UpdateHandler* current = handler.load(std::memory_order_acquire);
    if (current || !create)
        return current;
    std::lock_guard lock(creation);
    // Another thread may have created the handler between the first load and the lock. Relaxed
    // order is enough here because the store below happens under the same mutex.
    current = handler.load(std::memory_order_relaxed);
    if (!current) {
        current = new UpdateHandler();
        // Pairs with the acquire load above: a thread that sees the pointer without taking the
        // lock also sees the constructed members.
        handler.store(current, std::memory_order_release);
    }
    return current;
}

tresult PLUGIN_API UpdateHandler::queryInterface(const TUID queried, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!queried)
        return kInvalidArgument;
    if (answerInterface<FUnknown>(this, queried, obj) || answerInterface<IUpdateHandler>(this, queried, obj))
        return kResultOk;
    return kNoInterface;
}

tresult PLUGIN_API UpdateHandler::addDependent(FUnknown* object, IDependent* dependent)
{
    if (!object || !dependent)
        return kInvalidArgument;
    std::lock_guard lock(mutex);
    dependents[object].push_back(dependent);
    return kResultOk;
}

tresult PLUGIN_API UpdateHandler::removeDependent(FUnknown* object, IDependent* dependent)
{
    if (!object || !dependent)
        return kInvalidArgument;
    std::lock_guard lock(mutex);
    auto it = dependents.find(object);
    // False means that nothing is registered on the object. A dependent missing from an existing
    // list still gives kResultOk.
    if (it == dependents.end())
        return kResultFalse;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), dependent), list.end());
    // Empty lists are dropped, so a key in the map means at least one registration; forgetObject
    // keeps the same rule.
    if (list.empty())
        dependents.erase(it);
    return kResultOk;
}

void UpdateHandler::notify(FUnknown* object, int32 message)
{
    // A copy, so that dependents may add or remove themselves while being told.
    std::vector<IDependent*> list;
    {
        std::lock_guard lock(mutex);
        auto it = dependents.find(object);
        if (it == dependents.end())
            return;
        list = it->second;
    }
    for (IDependent* dependent : list)
        dependent->update(object, message);
}

tresult PLUGIN_API UpdateHandler::triggerUpdates(FUnknown* object, int32 message)
{
    if (!object)
        return kInvalidArgument;
    notify(object, message);
    return kResultOk;
}

tresult PLUGIN_API UpdateHandler::deferUpdates(FUnknown* object, int32 message)
{
    if (!object)
        return kInvalidArgument;
    std::lock_guard lock(mutex);
    auto entry = std::make_pair(object, message);
    // A pair waits at most once: deferring (A, 1) twice delivers it once, while (A, 1) and (A, 2)
    // both stay, in the order first asked for.
    if (std::find(deferred.begin(), deferred.end(), entry) == deferred.end())
        deferred.push_back(entry);
    return kResultOk;
}

void UpdateHandler::triggerDeferedUpdates(FUnknown* object)
{
    std::vector<std::pair<FUnknown*, int32>> due;
    {
        std::lock_guard lock(mutex);
        // Entries to keep move to the front and due ones to the tail, both in queue order. For A,
        // the queue (A,1) (B,1) (A,2) keeps (B,1) and delivers (A,1), then (A,2). With a null
        // object the predicate is false throughout, so the whole queue is due.
        auto keep = std::stable_partition(deferred.begin(), deferred.end(), [object](const auto& entry) {
            return object && entry.first != object;
        });
        due.assign(keep, deferred.end());
        // The due entries leave the queue before delivery, so an update deferred from inside a
        // callback waits for the next call.
        deferred.erase(keep, deferred.end());
    }
    for (const auto& [target, message] : due) {
        notify(target, message);
        if (FObject* fobject = FObject::unknownToObject(target))
            fobject->updateDone(message);
    }
}

int32 UpdateHandler::countDependents(FUnknown* object)
{
    std::lock_guard lock(mutex);
    // Null asks for the total over the whole map; a dependent registered twice counts twice.
    if (!object) {
        int32 count = 0;
        for (const auto& [key, list] : dependents)
            count += static_cast<int32>(list.size());
        return count;
    }
    auto it = dependents.find(object);
    return it == dependents.end() ? 0 : static_cast<int32>(it->second.size());
}

void UpdateHandler::forgetObject(FUnknown* object, IDependent* asDependent)
{
    std::lock_guard lock(mutex);
    dependents.erase(object);
    for (auto it = dependents.begin(); it != dependents.end();) {
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), asDependent), list.end());
        // Erasing from the map invalidates the iterator, so the loop goes on from the one erase
        // returns.
        it = list.empty() ? dependents.erase(it) : std::next(it);
    }
    deferred.erase(std::remove_if(deferred.begin(), deferred.end(),
                                  [object](const auto& entry) { return entry.first == object; }),
                   deferred.end());
}

} // namespace Steinberg
