#pragma once
// Inactivity auto-close: the limit read from the settings, the countdown, and
// the minutes the closure dialog stores.

#include <QString>

namespace tolvane {

inline constexpr int kAutoCloseNever = 2147483646;
inline constexpr int kAutoCloseDefault = 3600;
inline constexpr int kAutoCloseMaxMinutes = 999;

// Reads "AutoClose" (default 3600); values from 0 to 59 become 60. A value
// that is not a whole number raises AppError naming it.
int ReadAutoCloseLimit();
// The seconds the dialog stores for what was typed in its minutes box:
// minutes x 60, and "never" for 0 or an empty box.
int AutoCloseSecondsForMinutes(const QString &minutesText);
// The minutes the dialog shows for a stored limit: 0 for "never" and for
// values not above 0, at most 999 (what the three-digit box holds).
int AutoCloseMinutesShown(int seconds);
// The seconds OK stores: what the box shows (minutes x 60, "never" for 0 or
// an empty box), except a stored limit too long for the box, which is kept
// while the box still shows its 999.
int AutoCloseSecondsOnOk(int storedSeconds, const QString &minutesText);

// Marks an exchange with the VELM server in progress for the life of the
// object. While one runs (its wait lets timers fire), the inactivity
// countdown pauses and no window may be closed under it.
class ExchangeInProgress {
public:
    ExchangeInProgress();
    ~ExchangeInProgress();
    ExchangeInProgress(const ExchangeInProgress &) = delete;
    ExchangeInProgress &operator=(const ExchangeInProgress &) = delete;
};
bool ExchangeRunning();

class InactivityCounter {
public:
    explicit InactivityCounter(int limit = kAutoCloseDefault) : m_limit(limit), m_counter(limit) {}
    void setLimit(int limit)
    {
        m_limit = limit;
        m_counter = limit;
    }
    int limit() const { return m_limit; }
    int counter() const { return m_counter; }
    void reset()
    {
        if (!runOut())
            m_counter = m_limit;
    }
    // One second passed; true when the time has just run out (or had already).
    // The countdown does not move while an exchange runs.
    bool tick()
    {
        if (m_counter > 0 && !ExchangeRunning())
            --m_counter;
        return runOut();
    }
    bool runOut() const { return m_counter <= 0; }

private:
    int m_limit;
    int m_counter;
};

} // namespace tolvane
