#pragma once
// Keys pressed with Alt or Ctrl are commands, never typing. Without a button
// whose accelerator matches, Alt+S would reach the focused box as an "s"
// (the platform hands the letter along with the key), a pick-only list would
// jump to the entry starting with it and a list view would search for it.
// An application-wide filter takes the text off such key presses before any
// widget sees them; the key and its modifiers stay, so shortcuts and the
// editing keys of text boxes (Ctrl+C, V, X, A, Z ...) work as before.
// Ctrl+Alt together is AltGr on some keyboards and still types its character.

#include <Qt>

namespace tolvane {

// Whether a key pressed with these modifiers must not type its text.
bool ModifiersSuppressTyping(Qt::KeyboardModifiers modifiers);
// Installs the filter on the application (once; later calls do nothing).
void InstallModifierKeyFilter();

} // namespace tolvane
