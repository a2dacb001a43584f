#pragma once
// Shared test fixtures: a database in a temporary folder, and a message
// handler that records what was shown and answers questions from a queue.

#include "data/Database.h"
#include "data/UGlobal.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace tolvane::test {

class RecordingMessages : public MessageHandler {
public:
    RecordingMessages() { SetMessageHandler(this); }
    ~RecordingMessages() override { SetMessageHandler(nullptr); }

    int show(const MessageRequest &r) override
    {
        shown << r;
        if (!answers.isEmpty())
            return answers.takeFirst();
        return r.defaultButton;
    }
    bool inputText(const QString &caption, const QString &prompt, QString &text) override
    {
        inputs << caption + '|' + prompt;
        if (inputAnswers.isEmpty())
            return false;
        text = inputAnswers.takeFirst();
        return true;
    }
    QStringList texts() const
    {
        QStringList l;
        for (const auto &r : shown)
            l << r.text;
        return l;
    }

    QList<MessageRequest> shown;
    QList<int> answers;
    QStringList inputs;
    QStringList inputAnswers;
};

// A freshly created and seeded database in its own temporary folder.
struct TempDatabase {
    TempDatabase(bool seeded = true);
    QString path() const { return dir.filePath("Tolvane.db"); }
    QTemporaryDir dir;
    Database db;
};

} // namespace tolvane::test
