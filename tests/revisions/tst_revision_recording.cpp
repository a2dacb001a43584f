// Revision recording: value texts, display texts of the four incident fields
// (read from the database's tables), the rows a save writes (changed fields
// only, the initial-data row once per field and table, apostrophes kept) and
// the caller's transaction.

#include "TestSupport.h"

#include "data/Dataset.h"
#include "data/UGlobal.h"
#include "revisions/core/RevisionRecorder.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// One RevisionHistory row as text. rows() fills it by position, so the members must stay in the
// order of its SELECT list.
struct HistoryRow {
    QString changeDate;
    QString fieldName;
    QString userId;
    QString oldValue;
    QString changeTable;
};

// An incident row open in a table view, as an editing form holds it.
struct Fixture {
    Fixture() : incident(t.db, QStringLiteral("Mederr"))
    {
        // These rows must exist before open() and locate(), which put the dataset on incident 5,
        // the row that save() edits. The doubled apostrophe is SQL quoting, so the stored name is
        // Ann O'Hara, as displayText() expects.
        t.db.execBatch(QStringLiteral(
            "INSERT INTO Reporter (ReporterID, Name, Title, Site, HospitalNo) VALUES (7, 'Ann O''Hara', 'RN', "
            "'North Wing', 0);"
            "INSERT INTO Mederr (IncidenceNo, HospitalNo, Diagnosis, TypeOfError, Outcome) VALUES (5, 0, 'Flu', '1', "
            "'B');"));
        incident.open();
        QVERIFY(incident.locate(QStringLiteral("IncidenceNo"), 5));
    }

    // One save as the incident form does it: record, then post.
    void save(const QVariantMap &values, const QString &user = QStringLiteral("nurse1"))
    {
        // The snapshot is taken before the edit because it carries the old values. Taken after
        // setValue() it would equal the dataset and no change would be found.
        const FieldSnapshot snap = TakeFieldSnapshot(incident);
        incident.edit();
        for (auto it = values.begin(); it != values.end(); ++it)
            incident.setValue(it.key(), it.value());
        // The new values are read from the dataset while the edit is still open. History and post
        // are separate writes, so a caller who wants both or neither puts a transaction around
        // save(), as rowsBelongToTheCallersTransaction() does.
        RecordRevisions(t.db, snap, incident, 5, QStringLiteral("Mederr"), user);
        incident.post();
    }

    // Lists the history of incident 5 for one field or, without an argument, for all fields of
    // both tables. Ordering by rowid gives the order of insertion, which lets the tests read at(0)
    // as the initial-data row and at(1) as the change.
    QList<HistoryRow> rows(const QString &field = QString())
    {
        // An empty :f switches the field filter off. The null default argument has to arrive as
        // empty text, because a bound SQL NULL would satisfy neither comparison and nothing would
        // be listed.
        Query q(t.db, QStringLiteral("SELECT ChangeDate, FieldName, UserId, OldValue, ChangeTable FROM RevisionHistory "
                                     "WHERE IncidenceNo = 5 AND (:f = '' OR FieldName = :f) ORDER BY rowid"));
        q.bind(QStringLiteral(":f"), field);
        QList<HistoryRow> l;
        while (q.next())
            l << HistoryRow{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4)};
        return l;
    }

    // Declared before the dataset because members are built in this order: the dataset is
    // constructed on t.db, and it is destroyed before the database.
    TempDatabase t;
    Dataset incident;
};

} // namespace

// valueText() needs no database. The other tests build a Fixture of their own, so no history
// carries over from one test or data row to the next, and each starts from incident 5 with type 1,
// outcome B and diagnosis Flu.
class TestRevisionRecording : public QObject {
    Q_OBJECT
private slots:
    void valueText_data();
    void valueText();
    void displayText_data();
    void displayText();
    void outcomeCIsNoHarmWhateverItsRowSays();
    void secondSaveRecordsChangedFieldsOnly();
    void fieldChangedThreeTimesHasFourRows();
    void equalValueTextsWriteNothing_data();
    void equalValueTextsWriteNothing();
    void outcomeChangeStoresBothMeanings();
    void initialRowIsPerTableAndDissociationKeepsIncidentHistory();
    void rowsBelongToTheCallersTransaction();
};

void TestRevisionRecording::valueText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    const QDate d(2024, 2, 29);
    QTest::newRow("no value") << QVariant() << "";
    QTest::newRow("empty text") << QVariant(QString()) << "";
    QTest::newRow("64-bit integer") << QVariant(qlonglong(1234567890123LL)) << "1234567890123";
    QTest::newRow("negative int") << QVariant(-7) << "-7";
    // fromValue keeps the variant's type at unsigned short; passed to the constructor, the number
    // would be promoted to int and the row would test the int case again.
    QTest::newRow("unsigned short") << QVariant::fromValue<ushort>(65535) << "65535";
    QTest::newRow("double") << QVariant(1.5) << "1.5";
    QTest::newRow("double to 15 digits") << QVariant(1.0 / 3.0) << "0.333333333333333";
    // In binary doubles this sum is 0.30000000000000004. Cut to 15 significant digits it becomes
    // 0.3, so calculation noise does not show up as a changed value.
    QTest::newRow("double rounding noise") << QVariant(0.1 + 0.2) << "0.3";
    QTest::newRow("true") << QVariant(true) << "Yes";
    QTest::newRow("false") << QVariant(false) << "No";
    // The expected text comes from the formatter itself, so this row and the next fix which
    // formatter is used and that the time is dropped, not the date pattern.
    QTest::newRow("date") << QVariant(d) << FormatShortDate(d);
    QTest::newRow("date-time drops the time") << QVariant(QDateTime(d, QTime(23, 59, 59))) << FormatShortDate(d);
    QTest::newRow("text unchanged") << QVariant(QStringLiteral(" O'Neil's  \"dose\" ")) << " O'Neil's  \"dose\" ";
    // QVariant::toString() would turn these bytes into "abc" and the one-element list below into
    // "a". The empty results require such types to be kept out of a general string conversion.
    QTest::newRow("bytes") << QVariant(QByteArray("abc")) << "";
    QTest::newRow("list") << QVariant(QStringList{"a"}) << "";
}

void TestRevisionRecording::valueText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(FieldValueText(value), text);
}

void TestRevisionRecording::displayText_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("display");
    // The fixture renames type 1 and discoverer 1.2 in the database, so
    // these rows show that the texts come from the tables.
    QTest::newRow("type of incident") << "Mederr" << "TypeOfError" << "1" << "Dose Omission (local)";
    QTest::newRow("discovered by") << "Mederr" << "ErrorDiscoveredBy" << "1.2" << "Pharmacist (local)";
    QTest::newRow("outcome") << "Mederr" << "Outcome" << "E"
                             << "E - HARM\rAn incident occurred that may have contributed to or resulted in "
                                "temporary harm to the patient and required intervention";
    // Built from three columns of the Reporter row and joined by carriage returns. The spacing is
    // part of the stored text: two spaces after Name: and Site:, one after Title:.
    QTest::newRow("reporter") << "Mederr" << "ReporterID" << "7" << "Name:  Ann O'Hara\rTitle: RN\rSite:  North Wing";
    QTest::newRow("reporter empty") << "Mederr" << "ReporterID" << "" << "";
    // A code with no row in its lookup table is shown as it stands, so a history entry does not
    // lose its value. The unknown type below follows the same rule.
    QTest::newRow("unknown reporter") << "Mederr" << "ReporterID" << "99" << "99";
    QTest::newRow("unknown type") << "Mederr" << "TypeOfError" << "99.9" << "99.9";
    QTest::newRow("other field") << "Mederr" << "Diagnosis" << "1" << "1";
    // The rules depend on table and field together: TypeOfError 1 becomes a description for Mederr
    // but stays 1 for the analyzer's field of the same name.
    QTest::newRow("analyzer has no rules") << "AQData" << "TypeOfError" << "1" << "1";
    QTest::newRow("analyzer answer") << "AQData" << "AQ12" << "1" << "1";
}

void TestRevisionRecording::displayText()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, display);
    Fixture f;
    f.t.db.execBatch(QStringLiteral("UPDATE TypeError SET Description = 'Dose Omission (local)' WHERE Code = '1';"
                                    "UPDATE TypePersonnel SET Description = 'Pharmacist (local)' WHERE Code = '1.2';"));
    // An UPDATE that matches no row succeeds silently. This check makes a missing code 1.2 fail
    // with its own message instead of as a puzzling difference in the display text.
    QVERIFY2(scalar(f.t.db, QStringLiteral("SELECT count(*) FROM TypePersonnel WHERE Code = '1.2'")).toInt() == 1,
             "the seeded personnel codes changed");
    QCOMPARE(RevisionDisplayText(f.t.db, table, field, value), display);
}

void TestRevisionRecording::outcomeCIsNoHarmWhateverItsRowSays()
{
    Fixture f;
    // An older database still carries the former severity text on C.
    f.t.db.execBatch(QStringLiteral("UPDATE SeverityOutcome SET Severity = 'ERROR, NO HARM' WHERE Code = 'C'"));
    // The row now says ERROR, NO HARM, yet the heading must read NO HARM. The severity of C is
    // therefore fixed in the code, while the description still has to match.
    QCOMPARE(RevisionDisplayText(f.t.db, "Mederr", "Outcome", "C"),
             QStringLiteral("C - NO HARM\rAn incident occurred that reached the patient, but did not cause patient "
                            "harm"));
}

void TestRevisionRecording::secondSaveRecordsChangedFieldsOnly()
{
    Fixture f;
    // One second of slack on either side, because the stored change date has whole seconds while
    // the clock has milliseconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    f.save({{"Diagnosis", QStringLiteral("O'Brien's \"flu\"")}, {"Age", 5}}, QStringLiteral("o'neil"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const auto all = f.rows();
    // Two changed fields with no earlier history give two rows each, an initial-data row and a
    // change row. The set below shows that the untouched columns gave none.
    QCOMPARE(all.size(), 4);
    QSet<QString> fields;
    for (const auto &r : all) {
        fields << r.fieldName;
        QCOMPARE(r.userId, QStringLiteral("o'neil"));
        QCOMPARE(r.changeTable, QStringLiteral("Mederr"));
    }
    QCOMPARE(fields, (QSet<QString>{"Diagnosis", "Age"}));

    const auto diagnosis = f.rows("Diagnosis");
    QCOMPARE(diagnosis.size(), 2);
    QCOMPARE(diagnosis.at(0).changeDate, QStringLiteral("1984-01-01 00:00:00"));
    QCOMPARE(diagnosis.at(0).oldValue, QStringLiteral("Flu"));
    // OldValue holds the value that applied from the row's date on, not the one it replaced: the
    // initial-data row has Flu and the change row has the newly entered text.
    QCOMPARE(diagnosis.at(1).oldValue, QStringLiteral("O'Brien's \"flu\""));
    // The change row carries the local time of the save.
    const QDateTime stamp = QDateTime::fromString(diagnosis.at(1).changeDate, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The lower bound is cut to the full second. With before at 10:00:04.700 it becomes
    // 10:00:04.000, so a stamp of 10:00:04 still passes.
    QVERIFY2(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after, qPrintable(diagnosis.at(1).changeDate));

    const auto age = f.rows("Age");
    QCOMPARE(age.size(), 2);
    // The fixture never sets Age, so its value before the save is NULL. The initial-data row is
    // written all the same, with empty text.
    QCOMPARE(age.at(0).oldValue, QString());
    QCOMPARE(age.at(1).oldValue, QStringLiteral("5"));
    // Changes made in one save share one timestamp, which is what lets a reader recognise them as
    // belonging together.
    QCOMPARE(age.at(1).changeDate, diagnosis.at(1).changeDate);
}

void TestRevisionRecording::fieldChangedThreeTimesHasFourRows()
{
    Fixture f;
    f.save({{"Diagnosis", QStringLiteral("it's one")}});
    f.save({{"Diagnosis", QStringLiteral("two")}});
    f.save({{"Diagnosis", QStringLiteral("three")}});
    const auto rows = f.rows("Diagnosis");
    // One initial-data row plus three changes. A second initial-data row per save would give six.
    QCOMPARE(rows.size(), 4);
    QStringList values;
    int initial = 0;
    for (const auto &r : rows) {
        values << r.oldValue;
        initial += r.changeDate == QLatin1String("1984-01-01 00:00:00");
    }
    QCOMPARE(initial, 1);
    QCOMPARE(values, (QStringList{"Flu", "it's one", "two", "three"}));
    QCOMPARE(f.rows().size(), 4);
}

void TestRevisionRecording::equalValueTextsWriteNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    // NULL and empty text both have the value text "", so clearing an already empty field is no
    // change.
    QTest::newRow("null to empty text") << "Comments" << QVariant() << QVariant(QString(""));
    // 8:00 and 17:30 on 1 May 2024 give the same short date, because the value text has no time.
    QTest::newRow("two times of one day") << "DateSubmitted" << QVariant(QDateTime(QDate(2024, 5, 1), QTime(8, 0)))
                                          << QVariant(QDateTime(QDate(2024, 5, 1), QTime(17, 30)));
    QTest::newRow("same text") << "Diagnosis" << QVariant(QStringLiteral("Flu")) << QVariant(QStringLiteral("Flu"));
}

void TestRevisionRecording::equalValueTextsWriteNothing()
{
    QFETCH(QString, field);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    Fixture f;
    // The starting value is posted without RecordRevisions(), so the history is still empty and
    // the snapshot in save() begins from this value.
    f.incident.edit();
    f.incident.setValue(field, before);
    f.incident.post();
    f.save({{field, after}});
    // Not even the initial-data row may appear: it is written together with a first real change.
    QCOMPARE(f.rows().size(), 0);
}

void TestRevisionRecording::outcomeChangeStoresBothMeanings()
{
    Fixture f;
    f.save({{"Outcome", QStringLiteral("C")}});
    const auto rows = f.rows("Outcome");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).changeDate, QStringLiteral("1984-01-01 00:00:00"));
    // Both rows hold the full meaning instead of the codes B and C, so a later edit of the outcome
    // table does not alter what the history says.
    QCOMPARE(rows.at(0).oldValue,
             QStringLiteral("B - NO HARM\rAn incident occurred but the incident did not reach the patient (An \"error "
                            "of omission\" does reach the patient)"));
    QCOMPARE(rows.at(1).oldValue, QStringLiteral("C - NO HARM\rAn incident occurred that reached the patient, but did "
                                                 "not cause patient harm"));
}

void TestRevisionRecording::initialRowIsPerTableAndDissociationKeepsIncidentHistory()
{
    Fixture f;
    f.save({{"TypeOfError", QStringLiteral("2")}});
    // The analyzer's row of the same incident, with its own TypeOfError.
    f.t.db.execBatch(QStringLiteral("INSERT INTO AQData (ID, IncidenceNo, TypeOfError, AQ12, Other3) "
                                    "VALUES (1, 5, '1', 0, NULL)"));
    Dataset aq(f.t.db, QStringLiteral("AQData"));
    aq.open();
    QVERIFY(aq.locate(QStringLiteral("IncidenceNo"), 5));
    const FieldSnapshot snap = TakeFieldSnapshot(aq);
    aq.edit();
    aq.setValue(QStringLiteral("TypeOfError"), QStringLiteral("2"));
    aq.setValue(QStringLiteral("AQ12"), 1);
    aq.setValue(QStringLiteral("Other3"), QStringLiteral("Nurse's note"));
    // Here the post comes before the recording, unlike in save(). Both orders work because the old
    // values come from the snapshot and the new ones from the dataset.
    aq.post();
    RecordRevisions(f.t.db, snap, aq, 5, QStringLiteral("AQData"), QStringLiteral("nurse1"));

    QMap<QString, QStringList> aqValues;
    for (const auto &r : f.rows())
        if (r.changeTable == QLatin1String("AQData"))
            aqValues[r.fieldName] << r.oldValue;
    // The Mederr history of the same field name does not count as the analyzer's, so AQData gets
    // its own initial-data row. Its values stay plain codes.
    QCOMPARE(aqValues.value("TypeOfError"), (QStringList{"1", "2"}));
    QCOMPARE(aqValues.value("AQ12"), (QStringList{"0", "1"}));
    QCOMPARE(aqValues.value("Other3"), (QStringList{"", "Nurse's note"}));
    QCOMPARE(aqValues.size(), 3);
    // Two rows from Mederr and two from AQData; rows() does not filter by table.
    QCOMPARE(f.rows("TypeOfError").size(), 4);

    // Dissociating the analysis removes only its history; its next change
    // starts again with an initial-data row.
    f.t.db.execBatch(QStringLiteral("INSERT INTO RevisionHistory (IncidenceNo, ChangeDate, FieldName, UserId, "
                                    "OldValue, ChangeTable) VALUES (6, '2025-01-01 00:00:00', 'AQ1', 'x', '1', "
                                    "'AQData')"));
    DeleteAnalyzerRevisions(f.t.db, 5);
    for (const auto &r : f.rows())
        QCOMPARE(r.changeTable, QStringLiteral("Mederr"));
    QCOMPARE(f.rows().size(), 2);
    QCOMPARE(scalar(f.t.db, QStringLiteral("SELECT count(*) FROM RevisionHistory WHERE IncidenceNo = 6")).toInt(), 1);
    // A fresh snapshot is needed. The first one still has AQ12 at 0, so setting it back to 0 would
    // look like no change.
    const FieldSnapshot again = TakeFieldSnapshot(aq);
    aq.edit();
    aq.setValue(QStringLiteral("AQ12"), 0);
    aq.post();
    RecordRevisions(f.t.db, again, aq, 5, QStringLiteral("AQData"), QStringLiteral("nurse1"));
    const auto aq12 = f.rows("AQ12");
    QCOMPARE(aq12.size(), 2);
    QCOMPARE(aq12.at(0).changeDate, QStringLiteral("1984-01-01 00:00:00"));
    // The new initial-data row takes the value at this point, 1, and not the 0 from before the
    // deleted history.
    QCOMPARE(aq12.at(0).oldValue, QStringLiteral("1"));
    QCOMPARE(aq12.at(1).oldValue, QStringLiteral("0"));
}

void TestRevisionRecording::rowsBelongToTheCallersTransaction()
{
    Fixture f;
    {
        // Leaving the block without commit() rolls back. The history rows can only vanish with it
        // if RecordRevisions() neither commits nor uses a transaction of its own that outlives
        // this one.
        Transaction tx(f.t.db);
        f.save({{"Diagnosis", QStringLiteral("Cold")}});
        // Not committed: the incident's change and its history go together.
    }
    QCOMPARE(f.rows().size(), 0);
    // Rereads the row so that the check sees the database and not the value save() left in the
    // dataset. It also makes Cold a real change again for the second save below.
    f.incident.refresh();
    QCOMPARE(f.incident.text(QStringLiteral("Diagnosis")), QStringLiteral("Flu"));
    {
        Transaction tx(f.t.db);
        f.save({{"Diagnosis", QStringLiteral("Cold")}});
        tx.commit();
    }
    QCOMPARE(f.rows().size(), 2);
}

// No GUI application is created here, so the recording code under test has to work without widgets
// or fonts.
QTEST_GUILESS_MAIN(TestRevisionRecording)
#include "tst_revision_recording.moc"
