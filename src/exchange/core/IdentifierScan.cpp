/*
 * Searches free text for traces of a patient's identity and for characters that Windows-1252
 * cannot carry, and runs both searches over a hospital's pending incidents. An IdentityLook is
 * built from one patient's data and asked about one text after another: a cheap substring test
 * comes first, and the combined expression is built only when a text passes it. The incident scan
 * makes one look per row, gathers the findings in IncidenceNo order and lets a progress callback
 * end it early.
 */
#include "exchange/core/IdentifierScan.h"

#include "data/Database.h"
#include "exchange/core/SubmissionFile.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tolvane {

namespace {

struct FreeTextField {
    const char *column;
    const char *caption;
};
// Each column here must also be in SubmissionIncidentColumns(): the scan finds its place by name,
// and a name not found there would give index -1 and so read the Birthdate column.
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
    // The group makes both lookarounds hold for all alternatives, not just the outer two. With
    // "Ann" as the alternative, "Ann's" matches and "Annual" does not.
    return QStringLiteral("(?<![\\p{L}\\p{N}])(?:%1)(?![\\p{L}\\p{N}])").arg(alternatives);
}

} // namespace

// An invalid date gives an empty list. 5 March 2020 gives, among others, 05/03/2020, 3/5/2020,
// 2020-3-5, 20200305, "5 March 2020" and "Mar 5, 2020".
QStringList WrittenDateForms(const QDate &date)
{
    QStringList forms;
    if (!date.isValid())
        return forms;
    // The C locale keeps the month names English whatever language the system uses.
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
    // Forms coincide when day and month are equal or have two digits, and in May, whose long and
    // short names are the same.
    forms.removeDuplicates();
    return forms;
}

QStringList FindIdentity(const QString &text, const PatientIdentity &who) { return IdentityLook(who).find(text); }

IdentityLook::IdentityLook(const PatientIdentity &who) : m_who(who)
{
    if (!who.patientNo.trimmed().isEmpty())
        m_needles << who.patientNo.trimmed();
    // Names of one or two letters are left out, since they would match ordinary short words.
    if (letterCount(who.lastName.trimmed()) > 2)
        m_needles << who.lastName.trimmed();
    if (letterCount(who.firstName.trimmed()) > 2)
        m_needles << who.firstName.trimmed();
    // The year stands in for the whole date because WrittenDateForms puts it, in full, into every
    // form.
    if (who.birthDate.isValid())
        m_needles << QString::number(who.birthDate.year());
}

// Runs at most once per object, on the first text that holds a needle. Its conditions must match
// those of the constructor: an item without a needle could be missed by find(), and with no
// needles at all this is never reached, so the expression is never empty.
void IdentityLook::prepare() const
{
    m_prepared = true;
    if (!m_who.patientNo.trimmed().isEmpty())
        m_items << Item{QStringLiteral("patient number"), m_who.patientNo.trimmed()};
    if (letterCount(m_who.lastName.trimmed()) > 2)
        m_items << Item{QStringLiteral("last name"), m_who.lastName.trimmed()};
    if (letterCount(m_who.firstName.trimmed()) > 2)
        m_items << Item{QStringLiteral("first name"), m_who.firstName.trimmed()};
    for (const auto &form : WrittenDateForms(m_who.birthDate))
        m_items << Item{QStringLiteral("birth date"), form};
    // One expression for the whole identity; longer alternatives first so
    // that a full date wins over a shorter form inside it.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const Item &a, const Item &b) { return a.value.size() > b.value.size(); });
    // Order matters because the first alternative that fits wins: with last name "Smith-Jones" and
    // first name "Smith", the shorter one in front would match just "Smith".
    QStringList alternatives;
    for (const auto &i : m_items)
        alternatives << QRegularExpression::escape(i.value);
    m_expression = QRegularExpression(wholeWord(alternatives.join('|')),
                                      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

QStringList IdentityLook::find(const QString &text) const
{
    QStringList found;
    if (text.isEmpty())
        return found;
    // Most texts hold none of the parts: look before building anything.
    if (std::none_of(m_needles.begin(), m_needles.end(),
                     [&text](const QString &n) { return text.contains(n, Qt::CaseInsensitive); }))
        return found;
    if (!m_prepared)
        prepare();
    QSet<QString> seen;
    auto it = m_expression.globalMatch(text);
    while (it.hasNext()) {
        const QString written = it.next().captured(0);
        // The match is traced back to its kind by value. If two parts are equal, the first item
        // wins, and the stable sort keeps patient number before last name before first name.
        for (const auto &i : m_items)
            if (written.compare(i.value, Qt::CaseInsensitive) == 0) {
                const QString entry = QStringLiteral("%1 \"%2\"").arg(i.kind, written);
                // Spellings that differ only in case count once, so "Smith" followed by "SMITH"
                // yields one entry with the first spelling.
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
    // Going by code points keeps a character outside the basic plane whole instead of splitting it
    // into two surrogates.
    for (const char32_t cp : text.toUcs4())
        if (!IsWindows1252Representable(cp)) {
            const QString ch = QString::fromUcs4(&cp, 1);
            if (!out.contains(ch))
                out += ch;
        }
    return out;
}

QVector<IdentifierFinding> ScanPendingIncidents(Database &db, int hospitalNo, const ScanProgress &progress, bool *stopped)
{
    if (stopped)
        *stopped = false;
    QVector<IdentifierFinding> findings;
    const QString pending = QStringLiteral("FROM Mederr WHERE ") + PendingIncidentCondition();
    qint64 total = 0;
    if (progress) {
        Query count(db, QStringLiteral("SELECT COUNT(*) ") + pending);
        count.bind(QStringLiteral(":h"), hospitalNo);
        if (count.next())
            total = count.integer(0);
        // A refusal here ends the scan before any incident is read, with an empty result.
        if (!progress(0, total)) {
            if (stopped)
                *stopped = true;
            return findings;
        }
    }
    const QStringList columns = SubmissionIncidentColumns();
    Query q(db, QStringLiteral("SELECT PatientNo, LastName, FirstName, Birthdate, %1 %2 ORDER BY IncidenceNo")
                       .arg(columns.join(QStringLiteral(", ")), pending));
    q.bind(QStringLiteral(":h"), hospitalNo);
    // Columns 0 to 3 hold the identity; the submission columns follow from 4. textColumns keeps
    // indexes relative to that start, while freeText keeps absolute ones.
    constexpr int first = 4;
    QVector<int> textColumns;
    for (int i = 0; i < columns.size(); ++i)
        if (fieldTypeFromDeclared(q.declaredType(first + i)) == FieldType::Text)
            textColumns << i;
    QVector<int> freeText;
    for (const auto &f : kFreeText)
        freeText << first + int(columns.indexOf(QLatin1String(f.column)));
    constexpr qint64 kProgressEvery = 250;
    qint64 done = 0;
    while (q.next()) {
        const qint64 n = q.integer(first);
        // Shared by all free texts of the row, so the expression is built at most once per
        // incident.
        const IdentityLook look(PatientIdentity{q.text(0), q.text(1), q.text(2), q.value(3).toDateTime().date()});
        for (int k = 0; k < freeText.size(); ++k)
            for (const auto &hit : look.find(q.text(freeText.at(k))))
                findings << IdentifierFinding{n, QString::fromLatin1(kFreeText[k].caption), hit};
        for (const int i : textColumns) {
            // Plain ASCII, by far the most common, always goes through.
            const QByteArrayView bytes = q.utf8(first + i);
            if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
                continue;
            const QString lost = UnsendableCharacters(q.text(first + i));
            if (!lost.isEmpty())
                findings << IdentifierFinding{n, columns.at(i), QStringLiteral("characters sent as \"?\": %1").arg(lost)};
        }
        // Rows are counted only when there is a callback. For 600 incidents it hears 0, 250, 500
        // and finally 600; a refusal at 250 or 500 returns the findings made so far.
        if (progress && ++done % kProgressEvery == 0 && !progress(done, total)) {
            if (stopped)
                *stopped = true;
            return findings;
        }
    }
    // The answer to this last report is ignored, as the scan is already complete.
    if (progress)
        progress(done, total);
    return findings;
}

} // namespace tolvane
