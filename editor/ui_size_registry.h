#pragma once
// The process-wide table of editor sizes: one entry per edit controller, holding its current
// editor size and the editor view open for it. The controller's address is only a key.

#include "core/ui_size_state.h"

namespace Steinberg::Vst { class EditController; }

namespace VarnossQZ {

class QzEditorView;

using UiSizeOwner = const Steinberg::Vst::EditController*;

// Adds an entry holding ui-size.txt's state (or the defaults); an existing entry stays as it is.
void registerUiSize(UiSizeOwner controller);
void unregisterUiSize(UiSizeOwner controller);
// The entry's state; without an entry, ui-size.txt's state (or the defaults).
UiSizeState getUiSizeState(UiSizeOwner controller);
// Stores the sanitized state in the controller's entry; without an entry nothing happens.
void setUiSizeState(UiSizeOwner controller, const UiSizeState& state);
void attachEditorView(UiSizeOwner controller, QzEditorView* view);
// Clears the entry's view only when it is this view.
void detachEditorView(UiSizeOwner controller, const QzEditorView* view);
// The view attached for the controller, or null.
QzEditorView* findEditorView(UiSizeOwner controller);

} // namespace VarnossQZ
