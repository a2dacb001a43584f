#include "common/core/AutoClose.h"

#include "common/core/UIniFile.h"
#include "data/Dataset.h"

namespace tolvane {

namespace {
int g_exchanges = 0;
}

ExchangeInProgress::ExchangeInProgress()
{
    ++g_exchanges;
}

ExchangeInProgress::~ExchangeInProgress()
{
    --g_exchanges;
}

bool ExchangeRunning()
{
    return g_exchanges > 0;
}

int ReadAutoCloseLimit()
{
    const QString text = ReadSetting(QStringLiteral("AutoClose"), QString::number(kAutoCloseDefault));
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw AppError(QStringLiteral("'%1' is not a valid integer value (setting \"AutoClose\" in %2)")
                           .arg(text, SettingsFileName()));
    return (v >= 0 && v <= 59) ? 60 : v;
}

int AutoCloseSecondsForMinutes(const QString &minutesText)
{
    const QString t = minutesText.trimmed();
    const int minutes = t.isEmpty() ? 0 : t.toInt();
    const int seconds = minutes * 60;
    return seconds == 0 ? kAutoCloseNever : seconds;
}

int AutoCloseMinutesShown(int seconds)
{
    if (seconds <= 0 || seconds >= kAutoCloseNever)
        return 0;
    return qMin(seconds / 60, kAutoCloseMaxMinutes);
}

int AutoCloseSecondsOnOk(int storedSeconds, const QString &minutesText)
{
    const QString t = minutesText.trimmed();
    // The box holds at most 999 minutes: a longer stored limit shows as 999
    // and is kept while the box still shows that. Any other box stores what
    // it shows; a limit under a minute shows 0, and OK with 0 turns the
    // feature off as the dialog says.
    if (storedSeconds > kAutoCloseMaxMinutes * 60 && storedSeconds < kAutoCloseNever && t.toInt() == kAutoCloseMaxMinutes)
        return storedSeconds;
    return AutoCloseSecondsForMinutes(t);
}

} // namespace tolvane
