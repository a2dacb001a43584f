#include "exchange/core/IdentifierScan.h"

#include "data/Database.h"
#include "exchange/core/SubmissionFile.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace tolvane {

namespace {

struct FreeTextField {
    const char *column;
    const char *caption;
};
constexpr FreeTextField kFreeText[] = {
    {"ErrorDescription", "Description"},
    {"RelevantInformation", "Relevant Information"},
    {"Comments", "Comments"},
    {"PhysicianComments", "Physician Comments"},
};

int letterCount(const QString &s)
{
    int n = 0;
    for (const QChar c : s)
        if (c.isLetter())
            ++n;
    return n;
}

// Not preceded or followed by a letter or digit.
QString wholeWord(const QString &alternatives)
{
    return QStringLiteral("(?<![\\p{L}\\p{N}])(?:%1)(?![\\p{L}\\p{N}])").arg(alternatives);
}

} // namespace

QStringList WrittenDateForms(const QDate &date)
{
    QStringList forms;
    if (!date.isValid())
        return forms;
    const QLocale c = QLocale::c();
    const QString y = QString::number(date.year());
    const QString d = QString::number(date.day()), dd = QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    const QString m = QString::number(date.month()), mm = QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
    for (const QString &sep : {QStringLiteral("/"), QStringLiteral("-"), QStringLiteral(".")}) {
        forms << dd + sep + mm + sep + y << d + sep + m + sep + y;   // day first
        forms << mm + sep + dd + sep + y << m + sep + d + sep + y;   // month first
        forms << y + sep + mm + sep + dd << y + sep + m + sep + d;   // year first
    }
    forms << y + mm + dd;
    for (const QString &month : {c.monthName(date.month(), QLocale::LongFormat), c.monthName(date.month(), QLocale::ShortFormat)}) {
        forms << d + ' ' + month + ' ' + y << dd + ' ' + month + ' ' + y;
        forms << month + ' ' + d + QStringLiteral(", ") + y << month + ' ' + d + ' ' + y;
        forms << d + '-' + month + '-' + y << dd + '-' + month + '-' + y;
    }
    forms.removeDuplicates();
    return forms;
}

QStringList FindIdentity(const QString &text, const PatientIdentity &who)
{
    QStringList found;
    if (text.isEmpty())
        return found;
    struct Item {
        QString kind;
        QString value;
    };
    QList<Item> items;
    if (!who.patientNo.trimmed().isEmpty())
        items << Item{QStringLiteral("patient number"), who.patientNo.trimmed()};
    if (letterCount(who.lastName.trimmed()) > 2)
        items << Item{QStringLiteral("last name"), who.lastName.trimmed()};
    if (letterCount(who.firstName.trimmed()) > 2)
        items << Item{QStringLiteral("first name"), who.firstName.trimmed()};
    for (const auto &form : WrittenDateForms(who.birthDate))
        items << Item{QStringLiteral("birth date"), form};
    if (items.isEmpty())
        return found;
    // Most texts hold none of them: look before building an expression.
    bool any = false;
    for (const auto &i : items)
        if (text.contains(i.value, Qt::CaseInsensitive)) {
            any = true;
            break;
        }
    if (!any)
        return found;

    // One expression per identity; longer alternatives first so that a
    // full date wins over a shorter form inside it.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.value.size() > b.value.size(); });
    QStringList alternatives;
    for (const auto &i : items)
        alternatives << QRegularExpression::escape(i.value);
    const QRegularExpression re(wholeWord(alternatives.join('|')),
                                QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QSet<QString> seen;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QString written = it.next().captured(0);
        for (const auto &i : items)
            if (written.compare(i.value, Qt::CaseInsensitive) == 0) {
                const QString entry = QStringLiteral("%1 \"%2\"").arg(i.kind, written);
                if (!seen.contains(entry.toLower())) {
                    seen.insert(entry.toLower());
                    found << entry;
                }
                break;
            }
    }
    return found;
}

QString UnsendableCharacters(const QString &text)
{
    QString out;
    for (const char32_t cp : text.toUcs4())
        if (!IsWindows1252Representable(cp)) {
            const QString ch = QString::fromUcs4(&cp, 1);
            if (!out.contains(ch))
                out += ch;
        }
    return out;
}

QVector<IdentifierFinding> ScanPendingIncidents(Database &db, int hospitalNo)
{
    QVector<IdentifierFinding> findings;
    const QStringList columns = SubmissionIncidentColumns();
    Query q(db, QStringLiteral("SELECT PatientNo, LastName, FirstName, Birthdate, %1 FROM Mederr "
                               "WHERE (Submitted = 0 OR Submitted IS NULL) AND AllowSubmit = 1 AND Incomplete = 0 "
                               "AND HospitalNo = :h ORDER BY IncidenceNo")
                       .arg(columns.join(QStringLiteral(", "))));
    q.bind(QStringLiteral(":h"), hospitalNo);
    constexpr int first = 4;
    QVector<bool> textColumn(columns.size());
    for (int i = 0; i < columns.size(); ++i)
        textColumn[i] = fieldTypeFromDeclared(q.declaredType(first + i)) == FieldType::Text;
    while (q.next()) {
        const qint64 n = q.integer(first);
        PatientIdentity who{q.text(0), q.text(1), q.text(2), q.value(3).toDateTime().date()};
        for (const auto &f : kFreeText) {
            const QString text = q.text(first + columns.indexOf(QLatin1String(f.column)));
            for (const auto &hit : FindIdentity(text, who))
                findings << IdentifierFinding{n, QString::fromLatin1(f.caption), hit};
        }
        for (int i = 0; i < columns.size(); ++i) {
            if (!textColumn.at(i) || q.isNull(first + i))
                continue;
            const QString lost = UnsendableCharacters(q.text(first + i));
            if (!lost.isEmpty())
                findings << IdentifierFinding{n, columns.at(i), QStringLiteral("characters sent as \"?\": %1").arg(lost)};
        }
    }
    return findings;
}

} // namespace tolvane
