/*
 * Keeps the size and the open view of each registered controller in one map behind one mutex. An
 * entry has to be registered before a state or a view can be stored; the lookups use find, so they
 * never add one. Each function takes the lock itself and none calls another while holding it,
 * which the non-recursive mutex requires.
 */
#include "editor/ui_size_registry.h"

#include "editor/ui_size_file.h"

#include <map>
#include <mutex>

namespace VarnossQZ {

namespace {

struct UiSizeEntry {
    UiSizeState state;
    QzEditorView* view = nullptr;
};

// The mutex guards only the map access of one operation; the file is read outside it.
struct UiSizeRegistry {
    std::mutex mutex;
    std::map<UiSizeOwner, UiSizeEntry> entries;
};

UiSizeRegistry& uiSizeRegistry()
{
    // Built on first use, and the language makes that initialization happen once even with several
    // threads calling.
    static UiSizeRegistry registry;
    return registry;
}

} // namespace

void registerUiSize(UiSizeOwner controller)
{
    const UiSizeState fromFile = loadUiSizeFile();
    UiSizeRegistry& registry = uiSizeRegistry();
    std::lock_guard lock(registry.mutex);
    registry.entries.try_emplace(controller, UiSizeEntry{fromFile, nullptr});
}

void unregisterUiSize(UiSizeOwner controller)
{
    UiSizeRegistry& registry = uiSizeRegistry();
    std::lock_guard lock(registry.mutex);
    registry.entries.erase(controller);
}

UiSizeState getUiSizeState(UiSizeOwner controller)
{
    {
        // This block ends the lock before the fallback below reads the file.
        UiSizeRegistry& registry = uiSizeRegistry();
        std::lock_guard lock(registry.mutex);
        const auto it = registry.entries.find(controller);
        if (it != registry.entries.end())
            return it->second.state;
    }
    return loadUiSizeFile();
}

void setUiSizeState(UiSizeOwner controller, const UiSizeState& state)
{
    const UiSizeState sanitized = sanitizeUiSize(state);
    UiSizeRegistry& registry = uiSizeRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.entries.find(controller);
    if (it != registry.entries.end())
        it->second.state = sanitized;
}

void attachEditorView(UiSizeOwner controller, QzEditorView* view)
{
    UiSizeRegistry& registry = uiSizeRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.entries.find(controller);
    if (it != registry.entries.end())
        it->second.view = view;
}

void detachEditorView(UiSizeOwner controller, const QzEditorView* view)
{
    UiSizeRegistry& registry = uiSizeRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.entries.find(controller);
    // With view A attached, then B, a late detach of A must leave B in place, hence the
    // comparison.
    if (it != registry.entries.end() && it->second.view == view)
        it->second.view = nullptr;
}

QzEditorView* findEditorView(UiSizeOwner controller)
{
    UiSizeRegistry& registry = uiSizeRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.entries.find(controller);
    return it != registry.entries.end() ? it->second.view : nullptr;
}

} // namespace VarnossQZ
