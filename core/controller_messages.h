#pragma once
// The messages the controller sends to the processor through their connection points.
// Each carries one 64-bit integer attribute.

namespace VarnossQZ {

inline constexpr char kEditorOpenMessage[] = "VarnossQZ.EditorOpen";
inline constexpr char kEditorOpenAttribute[] = "open"; // 1 open, 0 closed

inline constexpr char kMonitorMessage[] = "VarnossQZ.Monitor";
inline constexpr char kMonitorAttribute[] = "mode"; // MonitorMode: 0 off, 1 listen, 2 delta

} // namespace VarnossQZ
