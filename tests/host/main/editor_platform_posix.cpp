#include "editor_platform.h"

namespace qzhost {

// The Linux editor shows its page in a browser window of its own (or none, headless), so the
// parent is only a token: qzhost has no X11 window to embed it in.
EditorWindow openEditorWindow(int, int)
{
    static int token = 0;
    return {&token, "X11EmbedWindowID"};
}

void closeEditorWindow(EditorWindow& window)
{
    window.handle = nullptr;
}

} // namespace qzhost
