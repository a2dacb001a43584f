// The Analyzer's rules over a real database: group counts, what Save stores
// and records, dissociation, undo and the rules of closing.

#include "TestSupport.h"

#include "data/Secrets.h"

#include "analyzer/core/AnalyzerEditor.h"
#include "analyzer/core/AnalyzerQuestions.h"
#include "data/DVELM.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Incident 5 open for editing as the incident form holds it.
struct Fixture : DataModuleFixture {
    // The filter makes incident 5 the dataset's only row, and edit() leaves it open for changes.
    // Outcome 'E' and Issue3 = 1 are the values the first save is later expected to copy into the
    // analysis.
    explicit Fixture(const QString &level = "Administrator")
        : DataModuleFixture(level, "INSERT INTO Mederr (IncidenceNo, HospitalNo, PatientNo, Outcome, Severity, "
                                   "TypeOfError, Issue3, Incomplete) VALUES (5, 0, 'P-5', 'E', 'HARM', '7.1', 1, 0);")
    {
        incident = std::make_unique<Dataset>(t.db, "Mederr");
        incident->setFilter("IncidenceNo = 5");
        incident->setFiltered(true);
        incident->open();
        incident->edit();
    }
    // Each editor works on the data module's one analysis dataset, so an earlier editor should be
    // gone before the next opens; tests that open twice keep the first in an inner block.
    std::unique_ptr<AnalyzerEditor> open()
    {
        auto e = std::make_unique<AnalyzerEditor>(dm, *incident);
        e->Open();
        return e;
    }
    // Stores an analysis with these answers, as a first save would.
    void store(const QList<int> &answers)
    {
        // The editor ends with this function, so the test's next open() starts from the stored
        // row. As a first save records no history, a test that needs some must save once more.
        auto e = open();
        for (int n : answers)
            e->SetAnswer(n, true);
        QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
    }
    int aqRows() { return count("SELECT count(*) FROM AQData"); }
    // Counts only the analyzer's rows of incident 5; history of the incident's own fields, or of
    // other incidents, does not enter.
    int aqHistory() { return count("SELECT count(*) FROM RevisionHistory WHERE ChangeTable = 'AQData' AND IncidenceNo = 5"); }

    RecordingMessages messages;
    std::unique_ptr<Dataset> incident;
};

} // namespace

// A slot ending in _data supplies rows to the slot of the same name, which then runs once for each
// row with a new Fixture.
class TestAnalyzerEditor : public QObject {
    Q_OBJECT
private slots:
    void questionTable();
    void groupCaptions_data();
    void groupCaptions();
    void firstSaveStoresWithoutHistoryLaterSavesRecord();
    void closeKeepsOrDeletes_data();
    void closeKeepsOrDeletes();
    void uncheckedOtherClearsItsText();
    void answersNeedAnEditedRow();
    void dissociatingSave();
    void declinedDissociationChangesNothing();
    void regularUserCannotDissociate();
    void laterDaySaveRecordsDateEntered();
    void undo();
    void closingAsksOnlyWithUnsavedChanges();
    void refusedPostWritesNothing();
    void failedWriteLeavesNothingHalfWritten_data();
    void failedWriteLeavesNothingHalfWritten();
    void failedDissociationKeepsHistory();
};

void TestAnalyzerEditor::questionTable()
{
    // Every answer 1..62 and 69..70 belongs to exactly one group; 63..68 are
    // the outcome actions; every answer has a caption.
    for (int n = 1; n <= 70; ++n) {
        QVERIFY2(!AnalyzerAnswerCaption(n).isEmpty(), qPrintable(QString::number(n)));
        // owns() adds 1 for each group that claims the answer, so a result of 2 shows an answer in
        // two groups and 0 one that no group counts.
        int owners = 0;
        for (const auto &g : AnalyzerGroups())
            owners += g.owns(n);
        QCOMPARE(owners, (n >= 63 && n <= 68) ? 0 : 1);
    }
    QCOMPARE(AnalyzerGroups().size(), 10);
    // The list is indexed from 0, so at(1) is group 2. Its page order is not numeric: 69 and 70
    // stand before 12.
    QCOMPARE(AnalyzerGroups().at(1).pageOrder, (QList<int>{69, 70, 12, 13, 14, 15, 16}));
    QCOMPARE(AnalyzerGroups().at(9).title, QString("Lack of &quality control or independent check systems"));
    QCOMPARE(AnalyzerAnswerCaption(58), QString("lack of investigating patient inquires"));
    QCOMPARE(AnalyzerAnswerCaption(61), QString("independent checks for high alert\ndrugs/high risk patient population drugs"));
    for (const auto &g : AnalyzerGroups())
        QCOMPARE(AnalyzerAnswerCaption(g.otherAnswer()), QString("other"));
}

// The caption belongs to the one group named in the row, while the total runs over all ten groups,
// so the two can differ. The unchecked answers are taken back after the checked ones are set.
void TestAnalyzerEditor::groupCaptions_data()
{
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QList<int>>("unchecked");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("total");
    QTest::newRow("two of group 3") << QList<int>{17, 19} << QList<int>{} << 3 << "&Miscommunication of drug order : 2" << 2;
    QTest::newRow("one unchecked") << QList<int>{17, 19} << QList<int>{19} << 3 << "&Miscommunication of drug order : 1" << 1;
    QTest::newRow("both unchecked") << QList<int>{17, 19} << QList<int>{17, 19} << 3 << "&Miscommunication of drug order" << 0;
    QTest::newRow("AQ69 counts for group 2") << QList<int>{69} << QList<int>{} << 2 << "Cri&tical drug information missing : 1" << 1;
    QTest::newRow("AQ70 and AQ16 in group 2") << QList<int>{70, 16} << QList<int>{} << 2 << "Cri&tical drug information missing : 2" << 2;
    // 11 is the last answer of group 1 and 12 already belongs to group 2: the caption counts 1,
    // the total 2.
    QTest::newRow("group 1 ends at AQ11") << QList<int>{11, 12} << QList<int>{} << 1 << "C&ritical patient information missing : 1" << 2;
    // 63 and 68 are the ends of the outcome range. They leave even the total at 0, so total()
    // alone cannot tell whether an analysis is empty.
    QTest::newRow("outcome actions count in no group") << QList<int>{63, 68} << QList<int>{} << 10
                                                     << "Lack of &quality control or independent check systems" << 0;
    QTest::newRow("group 10 last answer") << QList<int>{62, 60} << QList<int>{} << 10
                                          << "Lack of &quality control or independent check systems : 2" << 2;
}

void TestAnalyzerEditor::groupCaptions()
{
    QFETCH(QList<int>, checked);
    QFETCH(QList<int>, unchecked);
    QFETCH(int, group);
    QFETCH(QString, caption);
    QFETCH(int, total);
    Fixture f;
    auto e = f.open();
    for (int n : checked)
        QVERIFY(e->SetAnswer(n, true));
    for (int n : unchecked)
        QVERIFY(e->SetAnswer(n, false));
    QCOMPARE(e->groupCaption(group), caption);
    QCOMPARE(e->total(), total);
}

// Follows one editor from insert to edit: the first save creates the row and records nothing, then
// takes a snapshot, and the next save records its differences from that snapshot.
void TestAnalyzerEditor::firstSaveStoresWithoutHistoryLaterSavesRecord()
{
    Fixture f;
    int refreshed = 0;
    {
        auto e = f.open();
        e->afterSave = [&] { ++refreshed; };
        // With no stored analysis, opening starts an insert; there are no earlier values, so there
        // is no snapshot to compare with.
        QCOMPARE(e->row().state(), Dataset::State::Insert);
        QVERIFY(!e->hasSnapshot());
        QVERIFY(!e->saveEnabled());
        e->SetAnswer(24, true);
        QVERIFY(e->saveEnabled());
        QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
        QVERIFY(!e->saveEnabled());
        QCOMPARE(e->row().state(), Dataset::State::Edit);
        QVERIFY(e->hasSnapshot());
        QCOMPARE(f.aqHistory(), 0);
        QCOMPARE(f.aqRows(), 1);
        QCOMPARE(f.count("SELECT AnalyserDataEntered FROM Mederr WHERE IncidenceNo = 5"), 1);
        // Besides the answers the row carries values taken from the incident, here Outcome 'E' and
        // Issue3, and the day of the save as eight digits: 5 March 2024 would be 20240305.
        Query q(f.t.db, "SELECT IncidenceNo, AQ24, AQ25, HospitalNo, Outcome, Issue3, DateEntered FROM AQData");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 5);
        QCOMPARE(q.value(1).toInt(), 1);
        QCOMPARE(q.value(2).toInt(), 0);
        QCOMPARE(q.value(3).toInt(), 0);
        QCOMPARE(q.text(4), QString("E"));
        QCOMPARE(q.value(5).toBool(), true);
        QCOMPARE(q.text(6), QDate::currentDate().toString("yyyyMMdd"));

        // The second save of the same opening records against the new snapshot.
        e->SetAnswer(25, true);
        QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
        QCOMPARE(f.count("SELECT count(*) FROM RevisionHistory WHERE ChangeTable = 'AQData' AND IncidenceNo = 5 "
                         "AND FieldName = 'AQ25'"),
                 2); // the initial-data row and the change
        // The total equals the count for AQ25 alone, so nothing was recorded for AQ24, which has
        // not changed since the snapshot.
        QCOMPARE(f.aqHistory(), 2);
    }
    // afterSave runs once for each successful save, the first included.
    QCOMPARE(refreshed, 2);

    // A later opening edits the stored row, with a snapshot.
    auto e = f.open();
    QCOMPARE(e->row().state(), Dataset::State::Edit);
    QVERIFY(e->hasSnapshot());
    QVERIFY(e->answer(24) && e->answer(25));
    QCOMPARE(e->groupCaption(4), QString("Drug &name, label, packaging problem : 2"));
    QCOMPARE(f.dm.tbAqData.filter(), QString("IncidenceNo = :incident"));
}

// `deleted` is what DeleteIfEmpty() returns, `rowsAfter` what the database then holds. For a new
// analysis with AQ69 the two are false and 0: it is not empty, so nothing is deleted, but it was
// never saved either.
void TestAnalyzerEditor::closeKeepsOrDeletes_data()
{
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QList<int>>("unchecked");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("new, nothing answered") << QList<int>{} << QList<int>{} << QList<int>{} << true << 0;
    QTest::newRow("new, AQ69 alone") << QList<int>{} << QList<int>{69} << QList<int>{} << false << 0;
    QTest::newRow("stored AQ69 alone") << QList<int>{69} << QList<int>{} << QList<int>{} << false << 1;
    QTest::newRow("stored outcome action alone") << QList<int>{65} << QList<int>{} << QList<int>{} << false << 1;
    QTest::newRow("stored, every box unchecked") << QList<int>{17, 65} << QList<int>{} << QList<int>{17, 65} << true << 0;
    // 66 is an outcome action and counts in no group, yet it is enough to keep the row.
    QTest::newRow("stored, one of two unchecked") << QList<int>{17, 66} << QList<int>{} << QList<int>{17} << false << 1;
}

void TestAnalyzerEditor::closeKeepsOrDeletes()
{
    QFETCH(QList<int>, stored);
    QFETCH(QList<int>, checked);
    QFETCH(QList<int>, unchecked);
    QFETCH(bool, deleted);
    QFETCH(int, rowsAfter);
    Fixture f;
    if (!stored.isEmpty())
        f.store(stored);
    auto e = f.open();
    for (int n : checked)
        e->SetAnswer(n, true);
    for (int n : unchecked)
        e->SetAnswer(n, false);
    // Nothing is saved after the boxes change, so the decision rests on the row being edited.
    // Close() afterwards does not store pending answers, which is why the new AQ69 leaves no row.
    QCOMPARE(e->DeleteIfEmpty(), deleted);
    e->Close();
    QCOMPARE(f.aqRows(), rowsAfter);
    QVERIFY(f.messages.shown.isEmpty());
}

// Answer 34 governs the text of group 5. Unticking it clears the text at once, so ticking it again
// gives an empty text and not the old one, and the next save stores null.
void TestAnalyzerEditor::uncheckedOtherClearsItsText()
{
    Fixture f;
    auto e = f.open();
    QVERIFY(!e->otherEnabled(5));
    e->SetAnswer(34, true);
    QVERIFY(e->otherEnabled(5));
    QVERIFY(e->SetOtherText(5, "bin mislabelled"));
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
    QCOMPARE(scalar(f.t.db, "SELECT Other5 FROM AQData").toString(), QString("bin mislabelled"));

    e->SetAnswer(34, false);
    QVERIFY(!e->otherEnabled(5));
    QCOMPARE(e->otherText(5), QString());
    e->SetAnswer(34, true);
    QCOMPARE(e->otherText(5), QString());
    e->SetAnswer(34, false);
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
    QVERIFY(scalar(f.t.db, "SELECT Other5 FROM AQData").isNull());
    // Unchecking another group's "other" leaves this text alone.
    e->SetAnswer(34, true);
    e->SetOtherText(5, "again");
    e->SetAnswer(28, false);
    QCOMPARE(e->otherText(5), QString("again"));
}

void TestAnalyzerEditor::answersNeedAnEditedRow()
{
    Fixture f;
    f.store({17});
    auto e = f.open();
    // Takes the row out of edit state behind the editor's back. Both setters must then report
    // false and leave the row alone, and Save must not be offered.
    e->row().cancel();
    QVERIFY(!e->SetAnswer(18, true));
    QVERIFY(!e->SetOtherText(3, "x"));
    QVERIFY(!e->saveEnabled());
    QVERIFY(!e->answer(18));
}

// The first save leaves no history, so answer 18 is saved in a second opening to give the
// dissociation something to delete.
void TestAnalyzerEditor::dissociatingSave()
{
    Fixture f;
    f.store({17});
    {
        auto e = f.open();
        e->SetAnswer(18, true);
        QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
    }
    // One row has the same incident but another table, the other the same table but another
    // incident. Both must survive, so the deletion has to match on the two columns together; the
    // count of 2 below is these rows.
    f.t.db.execBatch("INSERT INTO RevisionHistory (IncidenceNo, ChangeDate, FieldName, UserId, OldValue, ChangeTable) "
                     "VALUES (5, '2024-01-01 10:00:00', 'PatientNo', 'super', 'P-4', 'Mederr'), "
                     "(6, '2024-01-01 10:00:00', 'AQ1', 'super', '0', 'AQData');");
    QVERIFY(f.aqHistory() > 0);

    auto e = f.open();
    e->SetAnswer(19, true);
    QVERIFY(e->SetDissociate(true));
    f.messages.answers << MsgYes;
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Dissociated);

    QCOMPARE(f.messages.shown.size(), 1);
    const MessageRequest &r = f.messages.shown.first();
    QCOMPARE(r.text, QString("Pressing the Save button will make the root cause data dissociated from this incident and will "
                             "not be editable.  \rDo you still want to proceed with the Save?            "));
    QCOMPARE(r.icon, MsgIcon::Warning);
    QCOMPARE(r.buttons, int(MsgYes | MsgNo));
    // No is the default button, so a hasty Enter does not dissociate, which cannot be taken back
    // in the window.
    QCOMPARE(r.defaultButton, int(MsgNo));

    QCOMPARE(f.aqRows(), 1);
    QVERIFY(scalar(f.t.db, "SELECT IncidenceNo FROM AQData").isNull());
    // Answer 19 was ticked in this same opening: the dissociating save stores pending answers as
    // well as removing the link.
    QCOMPARE(f.count("SELECT AQ19 FROM AQData"), 1);
    QCOMPARE(f.aqHistory(), 0);
    // Only the incident's analyzer history goes.
    QCOMPARE(f.count("SELECT count(*) FROM RevisionHistory"), 2);
    // The flag stays 1 although no analysis carries number 5 any more. Locked() is true in this
    // state, but false as long as the row keeps its number.
    QCOMPARE(f.count("SELECT AnalyserDataEntered FROM Mederr WHERE IncidenceNo = 5"), 1);
    QVERIFY(AnalyzerEditor::Locked(f.dm, *f.incident));
}

// A No comes before anything is written, so AQ18 is still 0 in the database while the tick waits
// in the editor. The dissociation mark is cleared, and the next Save is an ordinary one unless it
// is set again.
void TestAnalyzerEditor::declinedDissociationChangesNothing()
{
    Fixture f;
    f.store({17});
    auto e = f.open();
    e->SetAnswer(18, true);
    e->SetDissociate(true);
    f.messages.answers << MsgNo;
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Declined);
    QVERIFY(!e->dissociate());
    QVERIFY(e->saveEnabled());
    QCOMPARE(e->row().state(), Dataset::State::Edit);
    QCOMPARE(f.count("SELECT IncidenceNo FROM AQData"), 5);
    QCOMPARE(f.count("SELECT AQ18 FROM AQData"), 0);
    QVERIFY(!AnalyzerEditor::Locked(f.dm, *f.incident));
}

// The refusal shows in the return value of SetDissociate(). Since the mark is never set, Save asks
// nothing and the row keeps its incident number.
void TestAnalyzerEditor::regularUserCannotDissociate()
{
    Fixture f("Regular");
    auto e = f.open();
    QVERIFY(!e->canDissociate());
    QVERIFY(!e->SetDissociate(true));
    QVERIFY(!e->dissociate());
    e->SetAnswer(1, true);
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
    QCOMPARE(f.count("SELECT IncidenceNo FROM AQData"), 5);
}

void TestAnalyzerEditor::laterDaySaveRecordsDateEntered()
{
    Fixture f;
    f.store({41});
    // Moves the stored day back to 15 January 2020, so that a save today counts as one on a later
    // day without touching the clock. The new DateEntered is then itself a changed field and gets
    // its own history.
    f.t.db.execBatch("UPDATE AQData SET DateEntered = '20200115'");
    auto e = f.open();
    e->SetAnswer(42, true);
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);

    QStringList fields;
    // Despite its name, OldValue holds the new value in a change row: AQ42 gives 1, DateEntered
    // today's date. The value from before, 20200115, is in a separate initial-data row with a
    // ChangeDate before 1990, which this query leaves out.
    Query q(f.t.db, "SELECT FieldName, OldValue, ChangeDate FROM RevisionHistory WHERE ChangeTable = 'AQData' "
                    "AND IncidenceNo = 5 AND ChangeDate > '1990-01-01' ORDER BY FieldName");
    while (q.next())
        fields << q.text(0) + '=' + q.text(1);
    QCOMPARE(fields, (QStringList{"AQ42=1", "DateEntered=" + QDate::currentDate().toString("yyyyMMdd")}));
    QCOMPARE(f.count("SELECT count(*) FROM RevisionHistory WHERE FieldName = 'DateEntered' AND OldValue = '20200115'"), 1);
    QCOMPARE(f.count("SELECT count(*) FROM RevisionHistory WHERE FieldName = 'AQ41'"), 0);
}

// Undo has two starting points: an analysis never saved goes back to an empty insert that still
// carries incident 5, a stored one to its saved answers in edit state.
void TestAnalyzerEditor::undo()
{
    Fixture f;
    {
        auto e = f.open();
        e->SetAnswer(30, true);
        e->Undo();
        QCOMPARE(e->row().state(), Dataset::State::Insert);
        QVERIFY(!e->answer(30));
        QVERIFY(!e->saveEnabled());
        QCOMPARE(e->row().value("IncidenceNo").toInt(), 5);
    }
    QCOMPARE(f.aqRows(), 0);

    f.store({30});
    auto e = f.open();
    e->SetAnswer(30, false);
    e->SetAnswer(31, true);
    e->SetDissociate(true);
    e->Undo();
    QCOMPARE(e->row().state(), Dataset::State::Edit);
    QVERIFY(e->answer(30));
    QVERIFY(!e->answer(31));
    // Undo also takes back the dissociation mark, which is not a field of the row, so a later Save
    // cannot dissociate unexpectedly.
    QVERIFY(!e->dissociate());
    QVERIFY(!e->saveEnabled());
    QCOMPARE(e->groupCaption(5), QString("Dr&ug storage or delivery problem : 1"));
}

void TestAnalyzerEditor::closingAsksOnlyWithUnsavedChanges()
{
    Fixture f;
    auto e = f.open();
    QVERIFY(e->ConfirmClose(false));
    QVERIFY(f.messages.shown.isEmpty());
    e->SetAnswer(3, true);
    QVERIFY(e->ConfirmClose(true)); // the inactivity shutdown never asks
    QVERIFY(f.messages.shown.isEmpty());
    // The replies are used in order: No refuses the close, Yes allows it. ConfirmClose() only asks
    // and discards nothing, which is why the second call still finds the change and asks again.
    f.messages.answers << MsgNo << MsgYes;
    QVERIFY(!e->ConfirmClose(false));
    QVERIFY(e->ConfirmClose(false));
    QCOMPARE(f.messages.texts(), (QStringList{"Record Not Saved.\rDiscard changes?", "Record Not Saved.\rDiscard changes?"}));
    QCOMPARE(f.messages.shown.first().icon, MsgIcon::Question);
}

void TestAnalyzerEditor::refusedPostWritesNothing()
{
    Fixture f;
    auto e = f.open();
    e->SetAnswer(11, true);
    // 2001 characters are more than Other1 accepts, so the post itself is refused; the message
    // must name the field for the user to know which text to shorten.
    e->SetOtherText(1, QString(2001, 'x'));
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Failed);
    QCOMPARE(f.messages.shown.size(), 1);
    QVERIFY2(f.messages.shown.first().text.contains("Other1"), qPrintable(f.messages.shown.first().text));
    QCOMPARE(f.aqRows(), 0);
    // Nothing of the save is written, not even the incident's flag; the
    // answers stay pending for another try.
    QCOMPARE(f.count("SELECT AnalyserDataEntered FROM Mederr WHERE IncidenceNo = 5"), 0);
    QVERIFY(e->saveEnabled());
    QVERIFY(e->answer(11));
    e->SetOtherText(1, "shorter");
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
    QCOMPARE(f.aqRows(), 1);
    QCOMPARE(f.count("SELECT AnalyserDataEntered FROM Mederr WHERE IncidenceNo = 5"), 1);
}

// History is written only when an analysis is stored already, so the "history" fault needs stored
// = true. The "flag" fault uses a new analysis, where the incident's flag still has to go from 0
// to 1.
void TestAnalyzerEditor::failedWriteLeavesNothingHalfWritten_data()
{
    QTest::addColumn<bool>("stored");  // an analysis exists already (history is recorded)
    QTest::addColumn<QString>("fault"); // how the save fails
    QTest::newRow("new, reader at commit") << false << "reader";
    QTest::newRow("stored, reader at commit") << true << "reader";
    QTest::newRow("stored, history row refused") << true << "history";
    QTest::newRow("new, incident flag refused") << false << "flag";
}

// Makes the save fail at different points and demands the same result each time: row, history and
// flag as before, the answers still pending, and one message. A save must therefore be all or
// nothing across the three tables.
void TestAnalyzerEditor::failedWriteLeavesNothingHalfWritten()
{
    QFETCH(bool, stored);
    QFETCH(QString, fault);
    Fixture f;
    if (stored)
        f.store({17});
    // Taken before the fault, so the comparison holds for both cases: the flag is 1 with a stored
    // analysis and 0 without one.
    const int history = f.aqHistory();
    const int flag = f.count("SELECT AnalyserDataEntered FROM Mederr WHERE IncidenceNo = 5");
    auto e = f.open();
    e->SetAnswer(18, true);
    e->SetAnswer(2, true);

    Database other;
    f.t.openAnother(other);
    if (fault == "reader") {
        // The other connection keeps reading until the ROLLBACK below, so waiting longer cannot
        // help; 50 ms lets the save give up quickly.
        f.t.db.setBusyTimeout(50);
        HoldForReading(other, {"AQData", "Mederr", "RevisionHistory"});
    } else if (fault == "history") {
        RefuseWrites(f.t.db, "INSERT", "RevisionHistory", "history refused");
    } else {
        RefuseWrites(f.t.db, "UPDATE OF AnalyserDataEntered", "Mederr", "flag refused");
    }
    f.messages.shown.clear();
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Failed);
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.count("SELECT count(*) FROM AQData WHERE AQ18 = 1 OR AQ2 = 1"), 0);
    QCOMPARE(f.aqRows(), stored ? 1 : 0);
    QCOMPARE(f.aqHistory(), history);
    QCOMPARE(f.count("SELECT AnalyserDataEntered FROM Mederr WHERE IncidenceNo = 5"), flag);
    QVERIFY(e->answer(18) && e->answer(2));
    QVERIFY(e->saveEnabled());

    // Lifts the fault and saves with the same editor, without entering the answers again, to prove
    // that a failed save left it usable.
    if (fault == "reader")
        other.execBatch("ROLLBACK");
    else
        AllowWrites(f.t.db, fault == "history" ? "RevisionHistory" : "Mederr");
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
    QCOMPARE(f.count("SELECT count(*) FROM AQData WHERE AQ18 = 1 AND AQ2 = 1"), 1);
    QCOMPARE(f.count("SELECT AnalyserDataEntered FROM Mederr WHERE IncidenceNo = 5"), 1);
    // The initial-data rows, dated 1984, are left out, which leaves one row each for AQ18 and AQ2.
    // More than 2 would mean that the failed attempt had left history behind.
    if (stored) // each changed answer has its history, once
        QCOMPARE(f.count("SELECT count(*) FROM RevisionHistory WHERE ChangeTable = 'AQData' AND FieldName IN ('AQ18', 'AQ2') "
                         "AND ChangeDate NOT LIKE '1984%'"),
                 2);
}

// A dissociating save both deletes history and removes the incident number. With the deletion
// refused, neither may happen, or the analysis would be cut loose while its history still pointed
// to the incident.
void TestAnalyzerEditor::failedDissociationKeepsHistory()
{
    Fixture f;
    f.store({17});
    {
        auto e = f.open();
        e->SetAnswer(18, true);
        QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Saved);
    }
    const int history = f.aqHistory();
    QVERIFY(history > 0);
    auto e = f.open();
    QVERIFY(e->SetDissociate(true));
    RefuseWrites(f.t.db, "DELETE", "RevisionHistory", "kept");
    f.messages.answers << MsgYes;
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Failed);
    QCOMPARE(f.messages.shown.size(), 2); // the question, then the failure
    QCOMPARE(f.aqHistory(), history);
    QCOMPARE(f.count("SELECT IncidenceNo FROM AQData"), 5);
    QVERIFY(!AnalyzerEditor::Locked(f.dm, *f.incident));
    // The window still shows the analysis of incident 5, ready to try again.
    QCOMPARE(e->row().value("IncidenceNo").toInt(), 5);
    // A failed write keeps the mark, unlike a No to the question, which clears it. The next Save
    // is therefore dissociating again and asks again, so it needs another reply.
    QVERIFY(e->dissociate());
    AllowWrites(f.t.db, "RevisionHistory");
    f.messages.answers << MsgYes;
    QCOMPARE(e->Save(), AnalyzerEditor::SaveResult::Dissociated);
    QCOMPARE(f.aqHistory(), 0);
    QVERIFY(scalar(f.t.db, "SELECT IncidenceNo FROM AQData").isNull());
}

// Runs without a GUI application: the editor is tested without widgets, and its questions go to
// the recorder.
QTEST_GUILESS_MAIN(TestAnalyzerEditor)
#include "tst_analyzer_editor.moc"
