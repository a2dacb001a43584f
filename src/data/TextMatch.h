#pragma once
// Text comparison that ignores case for all of Unicode, not only A to Z.
//
// Both sides of a comparison are brought to one search form first
// (FoldForSearch): full Unicode case folding (ICU's, so "Größe" and "GRÖSSE"
// both become "grösse", "ﬁve" and "FIVE" "five"), the dotted capital I
// (U+0130) taken as a plain i, invisible format characters (zero-width
// spaces and joiners, left-to-right and right-to-left marks, embeddings and
// isolates, the byte order mark, soft hyphens) dropped, and the result
// composed (NFC), so that "É" typed as E plus a combining accent equals the
// precomposed letter.
//
// Patterns follow LIKE: "%" stands for any run of characters, "_" for
// exactly one character; every other character, quotes and backslashes
// included, stands for itself (unless an escape character is given). A "_"
// stands for one character of the search form, or for one character whose
// search form is several ("_" finds "ß" as well as "s"): since "Straße" and
// "STRASSE" have one search form, "stra_e" and "stra__e" find both.
//
// The same rules are registered on every connection (Database::open) as SQL
// functions:
//   unicode_fold(x)             x in search form; NULL for NULL
//   unicode_like(x, pat)        1 when x matches the pattern, else 0; NULL
//                               when either is NULL
//   unicode_like(x, pat, esc)   the same, with esc (one character) making
//                               the character after it literal, as LIKE's
//                               ESCAPE does
// so a condition built with TextMatchCondition works in any statement of
// the program's connections.

#include "data/DVELM.h"

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tolvane {

// The search form of a text (see above).
QString FoldForSearch(const QString &text);
// The same for UTF-8 text, appended to out; pure ASCII takes a fast path.
void AppendFoldedUtf8(std::string &out, const char *utf8, size_t bytes);

enum class TextMatch {
    Contains,   // the text anywhere in the value: "%" + text + "%"
    BeginsWith, // the value starts with the text: text + "%"
};

// The LIKE pattern for a text typed by the user ("%" and "_" keep their
// wildcard meaning).
QString TextMatchPattern(const QString &text, TextMatch how);

// The condition for the search dialog and the quick search: true when any
// of the columns matches the text the way `how` says, ignoring case for all
// of Unicode, with the user's "%" and "_" acting as wildcards. The pattern is
// bound once under paramName (":name"); column names must come from the
// program's own lists, never from the user. An empty text gives an empty
// condition. Example:
//   TextMatchCondition({"Manufacturer1", "Manufacturer2", "Manufacturer3"},
//                      typed, TextMatch::BeginsWith, ":manufacturer")
SearchCondition TextMatchCondition(const QStringList &columns, const QString &text, TextMatch how,
                                   const QString &paramName);

// A compiled LIKE pattern over text in search form (UTF-8).
class LikePattern {
public:
    // pattern: as typed, wildcards included; it is folded here. With an
    // escape character, the character after it stands for itself.
    explicit LikePattern(const QString &pattern, QChar escape = QChar());

    // One value, already in search form.
    bool matches(std::string_view folded) const;
    // A row: values in search form, each followed by a '\0' (the search form
    // never contains one); true when any value matches.
    bool matchesAny(std::string_view values) const;

    QChar escape() const { return m_escape; }

private:
    struct Token {
        bool one = false; // "_"
        std::string text; // else literal text in search form (UTF-8)
    };
    // The pattern between two "%".
    struct Piece {
        std::vector<Token> tokens;
        size_t minBytes = 0, maxBytes = 0; // bytes it can cover
        bool hasOne = false;
    };
    // Calls found(end) for the places where the piece, from token k at t,
    // can end, until found returns true.
    template <typename Found>
    bool ends(const Piece &p, size_t k, const char *t, const char *e, Found &found) const;
    const char *earliestEnd(const Piece &p, const char *at, const char *e) const;
    bool endsAt(const Piece &p, const char *at, const char *e) const;
    bool matchValue(const char *b, const char *e) const;

    std::vector<Piece> m_pieces; // the pattern cut at each '%'
    std::string m_required;      // the longest run without wildcards
    bool m_plain = false;        // "%literal%": a substring test suffices
    QChar m_escape;
};

// Registers unicode_fold and unicode_like on a connection.
void RegisterTextFunctions(sqlite3 *db);

// The statement that makes tolvane_fold(text) on a database server: the
// search form above, with the same answer for every character.
QString ServerFoldFunctionScript();

} // namespace tolvane
