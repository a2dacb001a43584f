#pragma once
// Help topics: bundled HTML pages named by topic number in the "help" folder
// beside the program, shown in the program's own help window. Windows and
// controls carry their topic in the property "helpTopic"; F1 shows the
// focused control's topic, or its window's (the contents page when neither
// has one). A topic without a page shows a page that says so. Help asked for
// while a modal dialog runs opens in front of that dialog and can be used
// while the dialog waits.

#include <QString>

class QObject;
class QWidget;

namespace tolvane {

void ShowHelpTopic(int topic);
// The topic F1 would show for this widget (0 when none).
int HelpTopicFor(QWidget *w);
void SetHelpTopic(QWidget *w, int topic);
// Installs the F1 handling on the application.
void InstallHelpKey();
// The file of a topic, empty when missing.
QString HelpTopicFile(int topic);
// The help window (nullptr before the first request or after it went with
// the dialog it was opened from).
QWidget *HelpWindow();
// The text the help window shows now; empty when it is not open.
QString HelpWindowText();
void CloseHelpWindow();

} // namespace tolvane
