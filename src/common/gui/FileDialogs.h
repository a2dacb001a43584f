#pragma once
// File and folder pickers used by the commands. Tests queue the answers a
// picker gives (a name, or an empty text for Cancel) instead of showing it.

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

namespace tolvane {

// The folder picker: the user may type a folder that does not exist yet; it
// asks before creating it, and stays open when the user says no or the folder
// cannot be made.
class FolderPickerDialog : public QFileDialog {
    Q_OBJECT
public:
    FolderPickerDialog(QWidget *parent, const QString &title);
    void accept() override;
};

// Filter in the program's own form "Label|pattern|Label|pattern".
// defaultName: the file name the dialog starts with.
QString PickSaveFileName(QWidget *parent, const QString &title, const QString &filter, const QString &defaultSuffix = {},
                         const QString &defaultName = {});
QString PickFolder(QWidget *parent, const QString &title);
// An existing file to open.
QString PickOpenFileName(QWidget *parent, const QString &title, const QString &filter);

void SetNextPickedNames(const QStringList &names);
// The titles and filters of the pickers shown since the queue was set.
QStringList PickerLog();

} // namespace tolvane
