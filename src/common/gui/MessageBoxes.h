#pragma once
// The windowed form of the shared message routines: real message boxes and
// the one-line input dialog. Installed by start-up; tests install their own
// recording handler instead.

#include "data/UGlobal.h"

class QWidget;

namespace tolvane {

class WidgetMessageHandler : public MessageHandler {
public:
    int show(const MessageRequest &request) override;
    bool inputText(const QString &caption, const QString &prompt, QString &text) override;
    bool inputPassword(const QString &caption, const QString &prompt, QString &text) override;
};

void InstallWidgetMessageHandler();

// A message's text as the message box shows it: CR and CR LF become line
// breaks, and a web address ("https://host/page.htm") is kept whole on one
// line (invisible word joiners between its characters), never broken after
// a '/' or a '.'.
QString MessageBoxText(const QString &text);

} // namespace tolvane
