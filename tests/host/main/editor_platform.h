#pragma once
// What qzhost editor needs of the platform: the host window an editor view is attached to, and
// the environment of the process (the user profile the plug-in sees, the browser's settings).

#include <string>

namespace qzhost {

struct EditorWindow {
    void* handle = nullptr; // what IPlugView::attached gets
    const char* platformType = nullptr;
};

// A window of the given size for the editor; its handle is null when none could be made.
EditorWindow openEditorWindow(int width, int height);
void closeEditorWindow(EditorWindow& window);

// The variable that names the user profile: HOME, or USERPROFILE on Windows.
const char* profileVariable();
void setEnvironment(const char* name, const std::string& value);

} // namespace qzhost
