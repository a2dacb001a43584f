#include "data/TextMatch.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tolvane {

namespace {

bool invisibleFormat(char16_t u)
{
    return u == 0x00AD || u == 0x061C || (u >= 0x200B && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2060 && u <= 0x2064) || (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF;
}

// Bytes of the UTF-8 sequence that starts with b (1 for a stray byte).
inline int seqLen(unsigned char b)
{
    if (b < 0xC0)
        return 1;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    return 4;
}

inline const char *nextChar(const char *p, const char *end)
{
    const char *n = p + seqLen(static_cast<unsigned char>(*p));
    return n > end ? end : n;
}

inline const char *find(const char *b, const char *e, const std::string &needle, size_t len)
{
    if (len == 0)
        return b;
    return static_cast<const char *>(memmem(b, static_cast<size_t>(e - b), needle.data(), len));
}

} // namespace

QString FoldForSearch(const QString &text)
{
    const QString folded = text.toCaseFolded();
    QString out;
    out.reserve(folded.size());
    for (const QChar c : folded) {
        const char16_t u = c.unicode();
        if (u == 0x0130) // the dotted capital I, which simple folding keeps
            out += QLatin1Char('i');
        else if (u != 0 && !invisibleFormat(u))
            out += c;
    }
    return out.normalized(QString::NormalizationForm_C);
}

void AppendFoldedUtf8(std::string &out, const char *utf8, size_t bytes)
{
    bool ascii = true;
    for (size_t i = 0; i < bytes; ++i)
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        const QByteArray f = FoldForSearch(QString::fromUtf8(utf8, static_cast<qsizetype>(bytes))).toUtf8();
        out.append(f.constData(), static_cast<size_t>(f.size()));
        return;
    }
    const size_t start = out.size();
    out.resize(start + bytes);
    size_t w = start;
    for (size_t i = 0; i < bytes; ++i) {
        char c = utf8[i];
        if (c == 0)
            continue;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        out[w++] = c;
    }
    out.resize(w);
}

QString TextMatchPattern(const QString &text, TextMatch how)
{
    return how == TextMatch::Contains ? QStringLiteral("%") + text + QStringLiteral("%") : text + QStringLiteral("%");
}

SearchCondition TextMatchCondition(const QStringList &columns, const QString &text, TextMatch how,
                                   const QString &paramName)
{
    SearchCondition c;
    if (text.isEmpty() || columns.isEmpty())
        return c;
    QStringList parts;
    for (const QString &col : columns)
        parts << QStringLiteral("unicode_like(%1, %2)").arg(col, paramName);
    c.sql = parts.join(QStringLiteral(" OR "));
    c.params.insert(paramName, TextMatchPattern(text, how));
    return c;
}

LikePattern::LikePattern(const QString &pattern)
{
    const QByteArray f = FoldForSearch(pattern).toUtf8();
    const std::string s(f.constData(), static_cast<size_t>(f.size()));
    size_t from = 0;
    for (;;) {
        const size_t cut = s.find('%', from);
        Piece p;
        p.text = s.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
        for (unsigned char b : p.text)
            if ((b & 0xC0) != 0x80)
                ++p.chars;
        p.lead = std::min(p.text.find('_'), p.text.size());
        m_pieces.push_back(std::move(p));
        if (cut == std::string::npos)
            break;
        from = cut + 1;
    }
    // The longest literal run must occur in any value that matches.
    size_t runStart = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '%' || s[i] == '_') {
            if (i - runStart > m_required.size())
                m_required = s.substr(runStart, i - runStart);
            runStart = i + 1;
        }
    }
    m_plain = m_pieces.size() == 3 && m_pieces[0].text.empty() && m_pieces[2].text.empty() &&
              !m_pieces[1].text.empty() && m_pieces[1].lead == m_pieces[1].text.size();
}

bool LikePattern::pieceAt(const Piece &p, const char *at, const char *end, const char **after) const
{
    const char *t = at;
    for (const char pb : p.text) {
        if (t >= end)
            return false;
        if (pb == '_')
            t = nextChar(t, end);
        else if (*t++ != pb)
            return false;
    }
    *after = t;
    return true;
}

bool LikePattern::matchValue(const char *b, const char *e) const
{
    const char *after = nullptr;
    const size_t n = m_pieces.size();
    if (n == 1)
        return pieceAt(m_pieces[0], b, e, &after) && after == e;
    const char *pos = b;
    if (!m_pieces[0].text.empty()) {
        if (!pieceAt(m_pieces[0], b, e, &pos))
            return false;
    }
    // Pieces between two "%": the leftmost place each fits, in order.
    for (size_t i = 1; i + 1 < n; ++i) {
        const Piece &p = m_pieces[i];
        if (p.text.empty())
            continue;
        const char *q = pos;
        for (;;) {
            if (p.lead > 0) {
                q = find(q, e, p.text, p.lead);
                if (!q)
                    return false;
            } else if (q >= e) {
                return false;
            }
            if (pieceAt(p, q, e, &after)) {
                pos = after;
                break;
            }
            q = nextChar(q, e);
        }
    }
    // The last piece ends at the end of the value.
    const Piece &last = m_pieces[n - 1];
    if (last.text.empty())
        return true;
    const char *t = e;
    for (int k = 0; k < last.chars; ++k) {
        if (t <= pos)
            return false;
        --t;
        while (t > pos && (static_cast<unsigned char>(*t) & 0xC0) == 0x80)
            --t;
    }
    return pieceAt(last, t, e, &after) && after == e;
}

bool LikePattern::matches(std::string_view folded) const
{
    return matchValue(folded.data(), folded.data() + folded.size());
}

bool LikePattern::matchesAny(std::string_view values) const
{
    const char *b = values.data();
    const char *e = b + values.size();
    if (m_plain)
        return find(b, e, m_pieces[1].text, m_pieces[1].text.size()) != nullptr;
    if (!m_required.empty() && !find(b, e, m_required, m_required.size()))
        return false;
    while (b < e) {
        const char *z = static_cast<const char *>(std::memchr(b, 0, static_cast<size_t>(e - b)));
        if (!z)
            z = e;
        if (matchValue(b, z))
            return true;
        b = z + 1;
    }
    return false;
}

namespace {

void foldFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char *t = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    std::string out;
    AppendFoldedUtf8(out, t, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void deletePattern(void *p) { delete static_cast<LikePattern *>(p); }

void likeFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The compiled pattern is kept with the statement while its argument
    // stays the same (a bound value does).
    auto *pattern = static_cast<LikePattern *>(sqlite3_get_auxdata(ctx, 1));
    std::unique_ptr<LikePattern> fresh;
    if (!pattern) {
        const char *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
        fresh = std::make_unique<LikePattern>(QString::fromUtf8(p, sqlite3_value_bytes(argv[1])));
        pattern = fresh.get();
    }
    const char *t = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    std::string value;
    AppendFoldedUtf8(value, t, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    sqlite3_result_int(ctx, pattern->matches(value) ? 1 : 0);
    if (fresh)
        sqlite3_set_auxdata(ctx, 1, fresh.release(), deletePattern);
}

} // namespace

void RegisterTextFunctions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "unicode_fold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "unicode_like", 2, flags, nullptr, likeFunction, nullptr, nullptr, nullptr);
}

} // namespace tolvane
