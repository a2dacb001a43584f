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
};

void InstallWidgetMessageHandler();

} // namespace tolvane
