#include "editor/webview/devtools_message_buffer.h"

namespace webhost {

void DevToolsMessageBuffer::append(const char* data, std::size_t size)
{
    // Drop what was handed out before growing, so the buffer stays as large as one message.
    if (start > 0) {
        pending.erase(0, start);
        start = 0;
    }
    pending.append(data, size);
}

std::optional<std::string> DevToolsMessageBuffer::next()
{
    const std::size_t end = pending.find('\0', start);
    if (end == std::string::npos)
        return std::nullopt;
    std::string message = pending.substr(start, end - start);
    start = end + 1;
    return message;
}

void DevToolsMessageBuffer::clear()
{
    pending.clear();
    start = 0;
}

} // namespace webhost
