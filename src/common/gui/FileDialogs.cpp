#include "common/gui/FileDialogs.h"

#include "data/UGlobal.h"
#include "common/gui/HelpViewer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tolvane {

namespace {
QStringList g_next;
bool g_queued = false;
QStringList g_log;

QString qtFilter(const QString &filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i];
    return out.join(QStringLiteral(";;"));
}

bool takeQueued(QString &name)
{
    if (!g_queued)
        return false;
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
    g_log << title + '|' + filter;
    QString name;
    if (takeQueued(name))
        return name;
    QFileDialog dlg(parent, title);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(qtFilter(filter));
    if (!defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(defaultSuffix);
    if (!defaultName.isEmpty())
        dlg.selectFile(defaultName);
    dlg.setOption(QFileDialog::DontUseNativeDialog, false);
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
        if (!QDir().mkpath(folder)) {
            ShowError(QStringLiteral("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder)));
            return;
        }
    }
    QFileDialog::accept();
}

QString PickFolder(QWidget *parent, const QString &title)
{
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
