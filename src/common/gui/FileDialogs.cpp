/*
 * Asks the user for a file to save, a file to open or a folder, and returns the chosen path, or an
 * empty string when nothing was picked. Each pick first logs its request, then looks for a queued
 * answer, and builds a dialog only when no queue was set. The queue and the log are shared by the
 * three pickers, so answers are used up in the order of the calls, whichever picker makes them.
 * The two file pickers turn "Label|pattern" filters into Qt's form first.
 */
#include "common/gui/FileDialogs.h"

#include "data/UGlobal.h"
#include "common/gui/HelpViewer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tolvane {

namespace {
QStringList g_next;
// Kept apart from the list so that an empty or used-up queue still counts as set; once true it
// stays true, and no picker shows a dialog again.
bool g_queued = false;
QStringList g_log;

// "Label|pattern" pairs as Qt's filters. A label that does not show its
// patterns gets them in brackets, or Qt would take the label's words for
// the patterns and list none of the files; an upper-case pattern also
// matches lower-case names, as on the system the labels come from.
QStringList qtFilters(const QString &filter)
{
    // "Bitmaps|*.BMP;*.dib" becomes "Bitmaps (*.BMP *.bmp *.dib)". A last label without a pattern
    // part is dropped.
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString &label = parts[i];
        // Such a label goes to Qt unchanged and its pattern part is not read, so no lower-case
        // patterns are added here.
        if (label.contains(QLatin1Char('('))) {
            out << label;
            continue;
        }
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p.trimmed();
            if (p.trimmed() != p.trimmed().toLower())
                patterns << p.trimmed().toLower();
        }
        out << label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

// The extension of a filter's first pattern ("*.WMF" gives "WMF").
QString filterSuffix(const QString &qtFilter)
{
    // Without a bracket the index is -1 and the search starts at the text's first character.
    const int open = qtFilter.indexOf(QLatin1Char('('));
    const QString first = qtFilter.mid(open + 1).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(')'));
    const int dot = first.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot >= 0 ? first.mid(dot + 1) : QString();
    // "*.*" leaves "*", which is no extension, so the result is empty.
    return suffix.contains(QLatin1Char('*')) ? QString() : suffix;
}

bool takeQueued(QString &name)
{
    if (!g_queued)
        return false;
    // A used-up queue gives an empty name, which callers see as a cancelled pick.
    name = g_next.isEmpty() ? QString() : g_next.takeFirst();
    return true;
}
} // namespace

void SetNextPickedNames(const QStringList &names)
{
    g_next = names;
    g_queued = true;
    g_log.clear();
}

QStringList PickerLog() { return g_log; }

QString PickSaveFileName(QWidget *parent, const QString &title, const QString &filter, const QString &defaultSuffix,
                         const QString &defaultName)
{
    // Logged before the queue is asked, so picks answered from it are recorded too.
    g_log << title + '|' + filter;
    QString name;
    if (takeQueued(name))
        return name;
    QFileDialog dlg(parent, title);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = qtFilters(filter);
    dlg.setNameFilters(filters);
    if (!defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(defaultSuffix);
    // A bare name takes the extension of the format the user picked.
    if (filters.size() > 1)
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg](const QString &f) {
            // A format without an extension of its own keeps the suffix set before.
            const QString suffix = filterSuffix(f);
            if (!suffix.isEmpty())
                dlg.setDefaultSuffix(suffix);
        });
    if (!defaultName.isEmpty())
        dlg.selectFile(defaultName);
    dlg.setOption(QFileDialog::DontUseNativeDialog, false);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

QString PickOpenFileName(QWidget *parent, const QString &title, const QString &filter)
{
    g_log << title + '|' + filter;
    QString name;
    if (takeQueued(name))
        return name;
    QFileDialog dlg(parent, title);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters(qtFilters(filter));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

FolderPickerDialog::FolderPickerDialog(QWidget *parent, const QString &title) : QFileDialog(parent, title)
{
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    // The platform's own picker would refuse a typed folder that is missing
    // before this dialog could offer to create it.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Select Folder"));
    SetHelpTopic(this, 2730);
}

// Returning without the base call keeps the dialog open for another choice. A missing folder has
// to be created before that call, because Qt's directory mode turns down a path that does not
// exist.
void FolderPickerDialog::accept()
{
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty())
        return;
    const QString folder = chosen.first();
    const QFileInfo fi(folder);
    if (fi.exists() && !fi.isDir()) {
        ShowError(QStringLiteral("\"%1\" is a file, not a folder.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    if (!fi.exists()) {
        if (!Confirm(QStringLiteral("The folder \"%1\" does not exist.\rDo you want to create it?")
                         .arg(QDir::toNativeSeparators(folder))))
            return;
        // Creates missing parent folders as well.
        if (!QDir().mkpath(folder)) {
            ShowError(QStringLiteral("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder)));
            return;
        }
    }
    QFileDialog::accept();
}

QString PickFolder(QWidget *parent, const QString &title)
{
    // Folder picks have no filter, so their log entry is the title without a '|'.
    g_log << title;
    QString name;
    if (takeQueued(name))
        return name;
    FolderPickerDialog dlg(parent, title);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

} // namespace tolvane
