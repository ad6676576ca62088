#pragma once
// The host window qzhost editor attaches the editor view to.

namespace qzhost {

struct EditorWindow {
    void* handle = nullptr; // what IPlugView::attached gets
    const char* platformType = nullptr;
};

// A window of the given size for the editor; its handle is null when none could be made.
EditorWindow openEditorWindow(int width, int height);
void closeEditorWindow(EditorWindow& window);

} // namespace qzhost
