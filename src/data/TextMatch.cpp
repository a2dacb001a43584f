/*
 * Matches text against LIKE patterns ignoring case in every script, by bringing both sides to one
 * search form: certain invisible characters dropped, case folded, composed to NFC. foldUtf16 makes
 * that form; LikePattern folds its own literals when it is built and then compares bytes, so its
 * callers must pass values already folded. RegisterTextFunctions offers folding and matching to
 * SQLite. ServerFoldFunctionScript derives the server's folding function from FoldForSearch, so a
 * change to the search form reaches both engines' definitions.
 */
#include "data/TextMatch.h"

#include "data/SqlDialect.h"

#include <sqlcipher/sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace tolvane {

namespace {

// These characters are dropped from the search form, so a word with a soft hyphen inside is found
// by the plain word. Each is a single UTF-16 unit, so testing unit by unit is enough.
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

inline bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Needs p before end. The step is cut at end, so a sequence that lacks its last bytes cannot carry
// a loop past the value.
inline const char *nextChar(const char *p, const char *end)
{
    const char *n = p + seqLen(static_cast<unsigned char>(*p));
    return n > end ? end : n;
}

// Searching by bytes is enough: in UTF-8 a character's first byte never looks like a continuation
// byte, so a match starts on a character boundary. Returns null when nothing is found.
inline const char *find(const char *b, const char *e, const std::string &needle, size_t len)
{
    if (len == 0)
        return b;
    return static_cast<const char *>(memmem(b, static_cast<size_t>(e - b), needle.data(), len));
}

void checkIcu(UErrorCode err, const char *what)
{
    // ICU warnings are not failures. A result that just fills its buffer without a terminator
    // passes, which is fine because lengths are carried along everywhere.
    if (U_FAILURE(err))
        throw std::runtime_error(std::string("Text comparison failed (") + what + "): " + u_errorName(err));
}

const UNormalizer2 *nfc()
{
    // ICU owns the instance, so it is never freed. If getting it throws, the next call tries
    // again.
    static const UNormalizer2 *const n = [] {
        UErrorCode err = U_ZERO_ERROR;
        const UNormalizer2 *p = unorm2_getNFCInstance(&err);
        checkIcu(err, "NFC");
        return p;
    }();
    return n;
}

// Buffers reused by every folding on a thread, so that folding the values of
// many rows allocates nothing once they have grown.
struct FoldBuffers {
    // Four separate buffers, because ICU must not read and write the same memory: wide takes
    // decoded UTF-8, pre the text without dropped characters, folded and composed the results.
    std::u16string wide, pre, folded, composed;
};
FoldBuffers &foldBuffers()
{
    thread_local FoldBuffers b;
    return b;
}

// The search form of UTF-16 text, in one of the thread's buffers (valid
// until the next folding on this thread).
std::u16string_view foldUtf16(std::u16string_view src)
{
    // The source must not be a view returned by an earlier folding, since the buffers behind such
    // views are overwritten here. The wide buffer is left alone and may be the source.
    FoldBuffers &b = foldBuffers();
    b.pre.clear();
    for (const char16_t u : src) {
        // Default case folding would turn this letter into i plus a combining dot, which a plain i
        // would not equal.
        if (u == 0x0130) // the dotted capital I: i, as the search has always taken it
            b.pre += u'i';
        else if (u != 0 && !invisibleFormat(u))
            b.pre += u;
    }
    // Full case folding: "ß" and "ẞ" become "ss", "ﬁ" "fi", "ŉ" "ʼn".
    UErrorCode err = U_ZERO_ERROR;
    // Buffers only grow. One unit folds to at most three, and the extra one keeps the buffer from
    // being empty: "ß" asks for 4 units and uses 2. Units beyond n are left over from earlier
    // texts.
    b.folded.resize(std::max<size_t>(b.folded.size(), b.pre.size() * 3 + 1));
    int32_t n = u_strFoldCase(b.folded.data(), static_cast<int32_t>(b.folded.size()), b.pre.data(),
                              static_cast<int32_t>(b.pre.size()), U_FOLD_CASE_DEFAULT, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        b.folded.resize(static_cast<size_t>(n) + 1);
        // ICU does nothing when called with a failure already set, so the error is cleared before
        // the retry. The first call returned the length needed.
        err = U_ZERO_ERROR;
        n = u_strFoldCase(b.folded.data(), static_cast<int32_t>(b.folded.size()), b.pre.data(),
                          static_cast<int32_t>(b.pre.size()), U_FOLD_CASE_DEFAULT, &err);
    }
    checkIcu(err, "case folding");
    // Composed (NFC), which most text already is.
    const int32_t composedPrefix = unorm2_spanQuickCheckYes(nfc(), b.folded.data(), n, &err);
    checkIcu(err, "normalization check");
    // The whole text is already composed, so the folded buffer is returned without another pass.
    if (composedPrefix == n)
        return {b.folded.data(), static_cast<size_t>(n)};
    // Reached when something may need composing, such as e followed by a combining acute, which
    // becomes the single character é.
    b.composed.resize(std::max<size_t>(b.composed.size(), static_cast<size_t>(n) * 3 + 1));
    int32_t m = unorm2_normalize(nfc(), b.folded.data(), n, b.composed.data(), static_cast<int32_t>(b.composed.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        b.composed.resize(static_cast<size_t>(m) + 1);
        err = U_ZERO_ERROR;
        m = unorm2_normalize(nfc(), b.folded.data(), n, b.composed.data(), static_cast<int32_t>(b.composed.size()), &err);
    }
    checkIcu(err, "normalization");
    return {b.composed.data(), static_cast<size_t>(m)};
}

void appendUtf8(std::string &out, std::u16string_view text)
{
    const size_t start = out.size();
    // Three bytes per unit is the upper bound: a single unit needs at most 3, and a surrogate
    // pair, two units, needs 4. The text is added behind what the string holds, and the unused
    // room is cut off below.
    out.resize(start + text.size() * 3);
    int32_t written = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + start, static_cast<int32_t>(out.size() - start), &written, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    checkIcu(err, "UTF-8");
    out.resize(start + static_cast<size_t>(written));
}

// The characters whose search form is more than one character: full case
// folding expands "ß" to "ss" and "ﬁ" to "fi", and composition leaves a
// few characters decomposed. A "_" of a pattern stands for one character as
// typed, so it also stands for the whole search form of such a character.
struct Expansions {
    // Grouped by first byte, so that a "_" tries only the expansions that could start at the
    // current position.
    std::array<std::vector<std::string>, 256> byFirstByte;
    // Starts at 4, the most bytes one character takes in UTF-8, and grows to the longest
    // expansion. It bounds what a single "_" can consume.
    size_t maxBytes = 4;
};

const Expansions &expansions()
{
    static const Expansions x = [] {
        Expansions e;
        UErrorCode err = U_ZERO_ERROR;
        // Only characters that folding or composition changes can have a longer search form, so
        // the table is built from these instead of from all of Unicode.
        USet *set = uset_openPattern(u"[[:Changes_When_Casefolded:][:NFC_Quick_Check=No:]]", -1, &err);
        checkIcu(err, "character set");
        std::string utf8;
        const int32_t ranges = uset_getRangeCount(set);
        for (int32_t r = 0; r < ranges; ++r) {
            UChar32 from = 0, to = 0;
            uset_getItem(set, r, &from, &to, nullptr, 0, &err);
            checkIcu(err, "character set");
            for (UChar32 c = from; c <= to; ++c) {
                char16_t unit[2];
                int32_t len = 0;
                U16_APPEND_UNSAFE(unit, len, c);
                const std::u16string_view f = foldUtf16({unit, static_cast<size_t>(len)});
                // Counts code points, not units: one character beyond U+FFFF has two units but is
                // still a single character.
                if (static_cast<size_t>(u_countChar32(f.data(), static_cast<int32_t>(f.size()))) < 2)
                    continue;
                utf8.clear();
                appendUtf8(utf8, f);
                auto &list = e.byFirstByte[static_cast<unsigned char>(utf8.front())];
                // Several characters can share a search form, as "ß" and "ẞ" share "ss"; it is
                // kept once so that matching does not try it twice.
                if (std::find(list.begin(), list.end(), utf8) == list.end())
                    list.push_back(utf8);
                e.maxBytes = std::max(e.maxBytes, utf8.size());
            }
        }
        uset_close(set);
        return e;
    }();
    return x;
}

} // namespace

QString FoldForSearch(const QString &text)
{
    const std::u16string_view f = foldUtf16({reinterpret_cast<const char16_t *>(text.constData()), static_cast<size_t>(text.size())});
    // Copies the text out of the thread's buffer, so the result outlives the next folding.
    return QString(reinterpret_cast<const QChar *>(f.data()), static_cast<qsizetype>(f.size()));
}

void AppendFoldedUtf8(std::string &out, const char *utf8, size_t bytes)
{
    // Pure ASCII takes a short path without ICU. It must give what foldUtf16 would: capitals
    // lowered and NUL dropped.
    bool ascii = true;
    for (size_t i = 0; i < bytes; ++i)
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        // Ill-formed bytes read as U+FFFD, as QString::fromUtf8 reads them.
        std::u16string &wide = foldBuffers().wide;
        // Decoding never yields more UTF-16 units than there are bytes, so this buffer cannot
        // overflow.
        wide.resize(std::max(wide.size(), bytes + 1));
        int32_t len = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &len, utf8, static_cast<int32_t>(bytes),
                             0xFFFD, nullptr, &err);
        checkIcu(err, "UTF-8");
        appendUtf8(out, foldUtf16({wide.data(), static_cast<size_t>(len)}));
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
        // The write position falls behind the read position at each dropped NUL; the resize below
        // cuts off the rest.
        out[w++] = c;
    }
    out.resize(w);
}

QString TextMatchPattern(const QString &text, TextMatch how)
{
    // For "ab" this gives "%ab%" or, for a match at the start, "ab%". A "%" or "_" within the text
    // keeps its wildcard meaning.
    return how == TextMatch::Contains ? QStringLiteral("%") + text + QStringLiteral("%") : text + QStringLiteral("%");
}

SearchCondition TextMatchCondition(const QStringList &columns, const QString &text, TextMatch how,
                                   const QString &paramName)
{
    // Without a text or columns the condition stays empty, with no parameter, so the caller must
    // leave it out of its WHERE clause.
    SearchCondition c;
    if (text.isEmpty() || columns.isEmpty())
        return c;
    QStringList parts;
    for (const QString &col : columns)
        parts << sql::LikeIgnoringCase(col, paramName);
    // The alternatives share one parameter and have no brackets around them all, so a caller that
    // adds AND must bracket the condition.
    c.sql = parts.join(QStringLiteral(" OR "));
    c.params.insert(paramName, TextMatchPattern(text, how));
    return c;
}

LikePattern::LikePattern(const QString &pattern, QChar escape) : m_escape(escape)
{
    // Each unescaped "%" starts another piece, so "ab%c_" gives the pieces "ab" and "c_". A "%" at
    // the start or end leaves an empty piece there, which means that end is not anchored.
    m_pieces.emplace_back();
    QString literal;
    auto flush = [&] {
        if (literal.isEmpty())
            return;
        // A literal run is folded as a whole, not by character, so that a letter and its combining
        // mark are composed just as they are in the values. A run made only of dropped characters
        // vanishes.
        const QByteArray f = FoldForSearch(literal).toUtf8();
        literal.clear();
        if (f.isEmpty())
            return;
        Piece &p = m_pieces.back();
        if (!p.tokens.empty() && !p.tokens.back().one)
            p.tokens.back().text.append(f.constData(), static_cast<size_t>(f.size()));
        else
            p.tokens.push_back({false, std::string(f.constData(), static_cast<size_t>(f.size()))});
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // The escape takes the next character literally: with "\" as escape, "50\%%" is the text
        // "50%" followed by a wildcard. An escape at the very end of the pattern stands for
        // itself.
        if (!escape.isNull() && c == escape && i + 1 < pattern.size()) {
            literal += pattern.at(++i);
        } else if (c == QLatin1Char('%')) {
            flush();
            m_pieces.emplace_back();
        } else if (c == QLatin1Char('_')) {
            flush();
            m_pieces.back().tokens.push_back({true, {}});
        } else {
            literal += c;
        }
    }
    flush();

    // Literal runs are split only by wildcards, so a piece without "_" has at most one token.
    // matchValue relies on this when it reads just the first token.
    for (Piece &p : m_pieces) {
        for (const Token &t : p.tokens) {
            if (t.one) {
                p.hasOne = true;
                p.minBytes += 1;
                p.maxBytes += expansions().maxBytes;
            } else {
                p.minBytes += t.text.size();
                p.maxBytes += t.text.size();
                // The longest literal run must occur in any value that matches.
                if (t.text.size() > m_required.size())
                    m_required = t.text;
            }
        }
    }
    // Marks the form "%text%", for which matchesAny needs only one byte search.
    m_plain = m_pieces.size() == 3 && m_pieces[0].tokens.empty() && m_pieces[2].tokens.empty() &&
              m_pieces[1].tokens.size() == 1 && !m_pieces[1].tokens[0].one;
}

template <typename Found>
bool LikePattern::ends(const Piece &p, size_t k, const char *t, const char *e, Found &found) const
{
    // Matches the tokens from k on at t and calls found with each place where the piece can end.
    // When found returns true the search stops; false makes it go on with the next way to read a
    // "_".
    for (; k < p.tokens.size(); ++k) {
        const Token &tk = p.tokens[k];
        if (!tk.one) {
            const size_t n = tk.text.size();
            if (static_cast<size_t>(e - t) < n || std::memcmp(t, tk.text.data(), n) != 0)
                return false;
            t += n;
            continue;
        }
        if (t >= e)
            return false;
        // "_": the search form of one character that became several, or
        // one character of the search form (tried last, without recursion).
        for (const std::string &x : expansions().byFirstByte[static_cast<unsigned char>(*t)])
            if (x.size() <= static_cast<size_t>(e - t) && std::memcmp(t, x.data(), x.size()) == 0 &&
                ends(p, k + 1, t + x.size(), e, found))
                return true;
        // The pattern "stra_e" finds "straße", whose search form is "strasse", because the loop
        // above let "_" take "ss". This step takes one "s" and would fail there, but it serves
        // "stra__e".
        t = nextChar(t, e);
    }
    return found(t);
}

// Gives the nearest end of the piece when it starts exactly at the given place, or null when it
// does not match there.
const char *LikePattern::earliestEnd(const Piece &p, const char *at, const char *e) const
{
    const char *best = nullptr;
    auto found = [&best](const char *t) {
        if (!best || t < best)
            best = t;
        return false; // every way of matching is looked at
    };
    ends(p, 0, at, e, found);
    return best;
}

bool LikePattern::endsAt(const Piece &p, const char *at, const char *e) const
{
    // Accepts only an ending at the end of the value, and stops at the first one.
    auto found = [e](const char *t) { return t == e; };
    return ends(p, 0, at, e, found);
}

bool LikePattern::matchValue(const char *b, const char *e) const
{
    const size_t n = m_pieces.size();
    // Without a "%" the one piece must cover the whole value.
    if (n == 1)
        return endsAt(m_pieces[0], b, e);
    const char *pos = b;
    // The first piece is tied to the start of the value. For "a%b%c" on "axbxc" it ends after byte
    // 1, the middle piece after byte 3, and "c" must be the tail.
    if (!m_pieces[0].tokens.empty()) {
        pos = earliestEnd(m_pieces[0], b, e);
        if (!pos)
            return false;
    }
    // Pieces between two "%": the earliest place each can end, in order (a
    // later end never helps the pieces after it).
    for (size_t i = 1; i + 1 < n; ++i) {
        const Piece &p = m_pieces[i];
        if (p.tokens.empty())
            continue;
        // A piece that begins with a literal lets the search jump to its next occurrence instead
        // of trying every character.
        const std::string *lead = p.tokens.front().one ? nullptr : &p.tokens.front().text;
        const char *best = nullptr;
        // Starts at or after the best end so far are not tried: a piece takes at least one byte,
        // so they could only end later.
        for (const char *s = pos; s < e && (!best || s < best);) {
            if (lead) {
                s = find(s, e, *lead, lead->size());
                if (!s || (best && s >= best))
                    break;
            }
            const char *end = earliestEnd(p, s, e);
            if (end && (!best || end < best))
                best = end;
            if (best && !p.hasOne)
                break; // a literal: its first place ends first
            s = nextChar(s, e);
        }
        if (!best)
            return false;
        // The next piece starts from here, so pieces cannot overlap.
        pos = best;
    }
    // The last piece ends at the end of the value.
    const Piece &last = m_pieces[n - 1];
    if (last.tokens.empty())
        return true;
    if (!last.hasOne) {
        const std::string &t = last.tokens.front().text;
        // The tail must lie behind the earlier pieces: "ab%b" does not match "ab", as nothing is
        // left after the first piece.
        return static_cast<size_t>(e - pos) >= t.size() && std::memcmp(e - t.size(), t.data(), t.size()) == 0;
    }
    // The last piece can span at most maxBytes, so only starts within that distance of the end are
    // tried.
    const char *s = e - std::min(static_cast<size_t>(e - pos), last.maxBytes);
    // The cut may fall inside a character; move on to the start of the next one.
    while (s < e && continuationByte(*s))
        ++s;
    for (; s < e; s = nextChar(s, e))
        if (endsAt(last, s, e))
            return true;
    return false;
}

bool LikePattern::matches(std::string_view folded) const
{
    const char *b = folded.data();
    const char *e = b + folded.size();
    // A cheap rejection before the piecewise match: a value without the longest literal run cannot
    // match.
    if (!m_required.empty() && !find(b, e, m_required, m_required.size()))
        return false;
    return matchValue(b, e);
}

bool LikePattern::matchesAny(std::string_view values) const
{
    // The values lie one after another, separated by NUL, each already in search form. An empty
    // buffer holds no value, so not even "%" matches it.
    const char *b = values.data();
    const char *e = b + values.size();
    // The literal contains no NUL, so a hit cannot reach across two values and the block is
    // searched in one go.
    if (m_plain)
        return find(b, e, m_pieces[1].tokens[0].text, m_pieces[1].tokens[0].text.size()) != nullptr;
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
    // The text is fetched before its length, because fetching it may convert the value and the
    // length must be that of the converted text.
    const char *t = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    // Exceptions must not travel through SQLite's C code, so they become an SQL error.
    try {
        thread_local std::string out;
        out.clear();
        AppendFoldedUtf8(out, t, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
        // SQLite makes its own copy, since the next call reuses this string.
        sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void deletePattern(void *p) { delete static_cast<LikePattern *>(p); }

void matchRow(sqlite3_context *ctx, sqlite3_value **argv, QChar escape);

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // A NULL in any argument gives NULL, as with SQL's own LIKE. The value comes first and the
    // pattern second, the reverse of SQLite's built-in like().
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    QChar escape;
    if (argc == 3) {
        const QString e = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[2])),
                                            sqlite3_value_bytes(argv[2]));
        // Counted in UTF-16 units, so besides an empty or longer text, a single character beyond
        // U+FFFF is refused too.
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e.at(0);
    }
    try {
        matchRow(ctx, argv, escape);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void matchRow(sqlite3_context *ctx, sqlite3_value **argv, QChar escape)
{
    // The compiled pattern is kept with the statement while its argument
    // stays the same (a bound value does).
    auto *pattern = static_cast<LikePattern *>(sqlite3_get_auxdata(ctx, 1));
    std::unique_ptr<LikePattern> fresh;
    // The kept pattern is tied to the pattern argument alone, so a changed escape character has to
    // be checked here.
    if (!pattern || pattern->escape() != escape) {
        const char *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
        fresh = std::make_unique<LikePattern>(QString::fromUtf8(p, sqlite3_value_bytes(argv[1])), escape);
        pattern = fresh.get();
    }
    const char *t = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    thread_local std::string value;
    value.clear();
    AppendFoldedUtf8(value, t, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    sqlite3_result_int(ctx, pattern->matches(value) ? 1 : 0);
    // Handed over only after the match, because SQLite may delete the pattern during this very
    // call. The release passes ownership to SQLite, which frees it with deletePattern.
    if (fresh)
        sqlite3_set_auxdata(ctx, 1, fresh.release(), deletePattern);
}

} // namespace

void RegisterTextFunctions(sqlite3 *db)
{
    // Deterministic is true because the results depend on the arguments alone; SQLite requires it
    // of functions used in an index.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "unicode_fold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "unicode_like", 2, flags, nullptr, likeFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "unicode_like", 3, flags, nullptr, likeFunction, nullptr, nullptr, nullptr);
}

namespace {
QString sqlLiteral(const QString &text)
{
    QString q = text;
    // Doubles single quotes, so that a quote in a character list does not end the SQL literal.
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}
} // namespace

QString ServerFoldFunctionScript()
{
    // The search form is made one character at a time (case folding and the
    // characters dropped depend on the character alone) and then composed,
    // so the server does the same: translate for the characters that become
    // one other character or none, replace for each that becomes several,
    // then composition. A translate compares every character of the text
    // with every character of its list, so the list is cut by ranges of
    // code points, each applied only to a text that holds one of its range;
    // a text of ASCII alone (most of them) needs only its capital letters
    // lowered.
    static const QString script = [] {
        // The lists from and to correspond by position. The dropped characters are put behind
        // from, where to has no partner, and translate deletes such characters.
        struct Range {
            char32_t first, last;
            QString from, to, dropped;
        };
        QList<Range> ranges{{0x01, 0x7F, {}, {}, {}},
                            {0x80, 0x24F, {}, {}, {}},
                            {0x250, 0x7FF, {}, {}, {}},
                            {0x800, 0xFFFF, {}, {}, {}},
                            {0x10000, 0x10FFFF, {}, {}, {}}};
        QString severalChars;
        QList<QPair<QString, QString>> several;
        // Starts at 1 because PostgreSQL text cannot hold a zero character. The surrogates are
        // skipped, being no characters of their own.
        for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const QString c = QString::fromUcs4(&cp, 1);
            const QString f = FoldForSearch(c);
            if (f == c)
                continue;
            const auto units = f.toUcs4();
            Range &r = *std::find_if(ranges.begin(), ranges.end(), [&](const Range &x) { return cp >= x.first && cp <= x.last; });
            if (units.isEmpty()) {
                r.dropped += c;
            } else if (units.size() == 1) {
                r.from += c;
                r.to += f;
            } else {
                // Translate maps one character to one, so a character that becomes several is kept
                // apart for replace.
                severalChars += c;
                several << qMakePair(c, f);
            }
        }
        auto codePoint = [](char32_t cp) {
            return cp > 0xFFFF ? QStringLiteral("\\U%1").arg(uint(cp), 8, 16, QLatin1Char('0'))
                               : QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0'));
        };
        const Range &ascii = ranges.first();
        // The ASCII step comes first and always runs. Equal byte and character counts in UTF-8
        // then mean pure ASCII, and the function returns early.
        QString body = QStringLiteral("DECLARE t text := translate($1, %1, %2); BEGIN "
                                      "IF octet_length(t) = char_length(t) THEN RETURN t; END IF; ")
                           .arg(sqlLiteral(ascii.from + ascii.dropped), sqlLiteral(ascii.to));
        for (const Range &r : ranges.mid(1)) {
            if (r.from.isEmpty() && r.dropped.isEmpty())
                continue;
            body += QStringLiteral("IF t ~ '[%1-%2]' THEN t := translate(t, %3, %4); END IF; ")
                        .arg(codePoint(r.first), codePoint(r.last), sqlLiteral(r.from + r.dropped), sqlLiteral(r.to));
        }
        if (!several.isEmpty()) {
            QString chain = QStringLiteral("t");
            // The calls nest: after two characters the chain is a replace around a replace around
            // t. The test below spares texts without such characters the whole chain.
            for (const auto &[c, f] : several)
                chain = QStringLiteral("replace(%1, %2, %3)").arg(chain, sqlLiteral(c), sqlLiteral(f));
            // ASCII characters never become several, so the class holds none and nothing in it can
            // act as regular expression syntax.
            body += QStringLiteral("IF t ~ %1 THEN t := %2; END IF; ")
                        .arg(sqlLiteral(QLatin1Char('[') + severalChars + QLatin1Char(']')), chain);
        }
        body += QStringLiteral("RETURN normalize(t, NFC); END");
        // STRICT gives NULL for NULL, as foldFunction does, and IMMUTABLE allows the function in
        // an index. The $fold$ quoting lets the body keep its single quotes as they are.
        return QStringLiteral("CREATE OR REPLACE FUNCTION tolvane_fold(text) RETURNS text LANGUAGE plpgsql IMMUTABLE "
                              "STRICT PARALLEL SAFE AS $fold$ %1 $fold$;\n")
            .arg(body);
    }();
    return script;
}

} // namespace tolvane
