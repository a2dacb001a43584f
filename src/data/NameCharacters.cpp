/*
 * Scans a name for forbidden characters and words the refusal. The scan yields the character's
 * code, which is then turned into a phrase for the message.
 */
#include "data/NameCharacters.h"

namespace tolvane {

namespace {
bool directionMark(char16_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString describe(int c)
{
    switch (c) {
    case 0x09:
        return QStringLiteral("a Tab");
    case 0x0A:
    case 0x0D:
    case 0x2028:
    case 0x2029:
        return QStringLiteral("a line break");
    case 0x1B:
        return QStringLiteral("an Escape character (U+001B)");
    default:
        break;
    }
    // Pads to at least four hex digits: 7 becomes "U+0007".
    const QString code = QStringLiteral("U+") + QStringLiteral("%1").arg(c, 4, 16, QLatin1Char('0')).toUpper();
    return directionMark(char16_t(c)) ? QStringLiteral("a text-direction mark (%1)").arg(code)
                                      : QStringLiteral("a control character (%1)").arg(code);
}
} // namespace

int ForbiddenNameCharacter(const QString &text)
{
    for (const QChar ch : text) {
        // Direction marks belong to the format category, not the control one, so they need their
        // own test; other format characters pass.
        const QChar::Category cat = ch.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph ||
            directionMark(ch.unicode()))
            return ch.unicode();
    }
    return -1;
}

QString NameCharacterProblem(const QString &caption, const QString &text)
{
    const int c = ForbiddenNameCharacter(text);
    // Tests for negative, not zero: a NUL character is forbidden and its code is 0.
    if (c < 0)
        return QString();
    // Both values go in with one arg call, so a "%2" inside the caption is not replaced.
    return QStringLiteral("%1 contains %2. Names may not contain control characters (such as Tab or Escape) or marks "
                          "that change the direction of text; please remove it.")
        .arg(caption, describe(c));
}

} // namespace tolvane
