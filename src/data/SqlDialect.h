#pragma once
// The pieces of SQL that differ from one database engine to another, so
// that the statements of the subsystems are written once, for any engine.
// Each returns the text for the engine the program speaks to: the embedded
// encrypted file, or the database server while a connection to one is open
// (one program run speaks to one engine). Values still reach the statements as bound parameters:
// these functions take column names, parameter names and the program's own
// constants, never a value a user typed.

#include <QString>
#include <QStringList>

namespace tolvane {

class Database;

namespace sql {

// Kept by Database as connections open and close: whether statements are
// written for the database server.
void ConnectionOpened(bool server);
void ConnectionClosed(bool server);
bool ServerDialect();

// The order in which a table's rows were inserted: the row number, which
// every table has on both engines (on the server a column of its own that
// statements see only when they name it).
QString InsertionOrder();

// A text column in an ORDER BY, ordered ignoring case.
QString OrderIgnoringCase(const QString &column);

// Two texts equal ignoring case in every language (full case folding).
QString EqualIgnoringCase(const QString &left, const QString &right);

// A text matched against a LIKE pattern ("%" any run, "_" one character)
// ignoring case in every language. With an escape character, the pattern
// may take "%", "_" and itself literally behind it.
QString LikeIgnoringCase(const QString &text, const QString &pattern, QChar escape = QChar());

// A text matched against a pattern keeping case. The pattern's value must
// be written with MatchingCasePattern from a LIKE pattern.
QString LikeMatchingCase(const QString &text, const QString &pattern);
QString MatchingCasePattern(const QString &likePattern);

// True when a text is exactly `digits` decimal digits.
QString IsDigits(const QString &text, int digits);

// Texts joined end to end.
QString Concat(const QStringList &parts);

// The sum of a numeric column as a real number, 0 over no rows.
QString Total(const QString &column);

// Two values equal, NULL being equal to NULL.
QString SameValue(const QString &left, const QString &right);

// A row written over the row with the same key, or added where there is
// none (the key is the first column); and a row added unless one with the
// same key exists.
QString InsertOrReplace(const QString &table, const QStringList &columns, const QStringList &values);
QString InsertOrIgnore(const QString &table, const QStringList &columns, const QStringList &values);

// A table to read through the named index where the database has it (the
// embedded engine's planner does not see that an index covers a table of
// more than 63 columns); the table alone where the database lacks it, and
// on the server, whose planner chooses for itself.
QString TableThroughIndex(Database &db, const QString &table, const QString &index);

// The aggregate that counts, in one pass, the rows in which each argument
// is set (not NULL and not zero): one text "n1,n2,..." read with
// ParseCountsText.
QString CountNonZeroEach(const QStringList &columns);

} // namespace sql
} // namespace tolvane
