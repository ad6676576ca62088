#pragma once
// Keystrokes the page does not use, handed back to the host's window as key messages.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace VarnossQZ {

struct HostKey {
    bool down = false;
    std::uint32_t keyCode = 0; // virtual key, 1..254
    bool extended = false;
    bool repeat = false;
    bool alt = false;
    bool ctrl = false;
};

enum class HostKeyMessage { KeyDown, KeyUp, SysKeyDown, SysKeyUp };

// [down, keyCode, extended, repeat, alt, ctrl]; nothing when the key cannot be forwarded.
std::optional<HostKey> readHostKey(const nlohmann::json& params);
// The key message's lParam for the key's scan code.
std::uint32_t hostKeyLParam(const HostKey& key, std::uint32_t scanCode);
HostKeyMessage hostKeyMessage(const HostKey& key);

// Posts the key to the parent of the web view's window; false when there is none to take it.
bool postKeyToHost(void* webviewWindow, const HostKey& key);

} // namespace VarnossQZ
