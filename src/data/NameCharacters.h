#pragma once
// Characters a name may not hold. Names (accounts, reporters, nursing units,
// pick-list entries) are shown in lists, compared at logon and written into
// files; a control character (Tab, Bell, Escape, a line break) or a mark
// that turns the direction of text (U+200E, U+200F, U+061C, U+202A to
// U+202E, U+2066 to U+2069) would make one name look like another or garble
// what is shown after it.

#include <QString>

namespace tolvane {

// The first such character of the text, or -1 when there is none.
int ForbiddenNameCharacter(const QString &text);

// The message for a box (its caption, e.g. "Name") whose text holds such a
// character; empty text when the text is acceptable.
QString NameCharacterProblem(const QString &caption, const QString &text);

} // namespace tolvane
