#pragma once
// ui-size.txt in the per-user folder: the size of the editor closed last, one line
// "auto|fixed <percent> <width> <height>".

#include "core/ui_size_state.h"

#include <string>

namespace VarnossQZ {

// Empty when there is no per-user folder; every read and write is then skipped.
std::string uiSizeFilePath();
// The file's first line parsed, else the defaults.
UiSizeState loadUiSizeFile();
// Replaces the file as a whole; failures are ignored.
void saveUiSizeFile(const UiSizeState& state);

// out is written only when the line is accepted.
bool parseUiSizeLine(const std::string& line, UiSizeState& out);
std::string formatUiSizeLine(const UiSizeState& state);

} // namespace VarnossQZ
