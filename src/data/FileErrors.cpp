/*
 * Picks the reason shown for a failed write. The system's error number is tried first; the disk's
 * free space is measured only when neither that number nor the device's text explains the failure.
 */
#include "data/FileErrors.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>

namespace tolvane {

namespace {
// Less free space than this counts as a full disk when the system gave no
// reason of its own.
constexpr qint64 kNearlyFull = 64 * 1024;

bool saysNothing(const QString &text)
{
    return text.trimmed().isEmpty() || text.trimmed().compare(QLatin1String("Unknown error"), Qt::CaseInsensitive) == 0;
}
} // namespace

QString WriteFailureReason(const QString &fileName, const QString &deviceText, int systemError)
{
    bool full = systemError == ENOSPC;
#ifdef EDQUOT
    // A used-up quota counts as a full disk, even if the disk itself has room.
    full = full || systemError == EDQUOT;
#endif
    if (!full && saysNothing(deviceText)) {
        // Asks about the folder, since the file itself may not exist after a failed write.
        const QStorageInfo disk(QFileInfo(fileName).absolutePath());
        full = disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < kNearlyFull;
    }
    if (full)
        return QStringLiteral("the disk is full. Nothing was written; free some space on the disk, or choose a folder "
                              "on another disk, then try again");
    if (saysNothing(deviceText) && systemError != 0)
        return QString::fromLocal8Bit(std::strerror(systemError));
    // With error number 0, an empty or "Unknown error" text is returned unchanged.
    return deviceText;
}

QString WriteFailureReason(const QFileDevice &file, int systemError)
{
    return WriteFailureReason(file.fileName(), file.errorString(), systemError);
}

} // namespace tolvane
