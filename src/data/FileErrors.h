#pragma once
// Why writing a file failed, in words a user can act on. The file layer's
// own text is often "Unknown error" when the disk ran full; the system's
// error number (taken right after the failed call) and the free space of
// the file's disk tell what happened.

#include <QString>

class QFileDevice;

namespace tolvane {

// The reason for a failed write or commit of the file: "the disk is full
// ..." when the system said so or the disk has (almost) no free space left,
// otherwise the system's or the file layer's own text.
QString WriteFailureReason(const QString &fileName, const QString &deviceText, int systemError);
// The same for a file device whose write, flush or commit just failed;
// call it before anything else can change the system's error number.
QString WriteFailureReason(const QFileDevice &file, int systemError);

} // namespace tolvane
