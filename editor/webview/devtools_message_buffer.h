#pragma once
// The browser's side of the DevTools pipe is a byte stream of JSON messages, each ended by a NUL.
// This splits what arrives into whole messages, however the reads cut it.

#include <cstddef>
#include <optional>
#include <string>

namespace webhost {

class DevToolsMessageBuffer {
public:
    void append(const char* data, std::size_t size);
    // The next whole message without its NUL, or nothing while a message is incomplete.
    std::optional<std::string> next();
    void clear();

private:
    std::string pending;
    std::size_t start = 0; // first byte not yet handed out
};

} // namespace webhost
