/*
 * Turns received bytes into parsed requests and builds response heads, without touching a socket:
 * the caller gathers bytes in a buffer and offers it to TakeRequest again as more arrive. A parsed
 * request keeps its target as sent; path and query cut it when asked, and queryValues decodes the
 * pieces through FormDecode. ReasonPhrase supplies the text for the status line ResponseHead
 * writes.
 */
#include "HttpWire.h"

#include <QUrl>

namespace velmtest {

QByteArray HttpRequest::header(const QByteArray &name) const
{
    // The first match wins when a name is repeated, and a header sent without a value looks the
    // same as an absent one.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray HttpRequest::path() const
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray HttpRequest::query() const
{
    const int q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QMap<QString, QString> HttpRequest::queryValues() const
{
    QMap<QString, QString> values;
    const QByteArray q = query();
    if (q.isEmpty())
        return values;
    // Split before decoding, so an encoded "%26" stays inside its value. "a=1&b" gives a as "1"
    // and b as empty; a repeated key keeps its last value.
    for (const QByteArray &pair : q.split('&')) {
        const int eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        values.insert(FormDecode(key), FormDecode(value));
    }
    return values;
}

QString FormDecode(const QByteArray &value)
{
    QByteArray v = value;
    // Must come before percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a
    // b+c".
    v.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(v));
}

// The buffer and the request change only on success, so every call parses from the front again.
bool TakeRequest(QByteArray &buffer, HttpRequest &request, QString *error)
{
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > 64 * 1024 && error)
            *error = QStringLiteral("request head too long");
        return false;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3) {
        if (error)
            *error = QStringLiteral("malformed request line");
        return false;
    }
    HttpRequest r;
    r.method = first[0];
    r.target = first[1];
    r.version = first[2];
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    bool ok = true;
    const QByteArray lengthText = r.header("Content-Length");
    const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0) {
        if (error)
            *error = QStringLiteral("bad Content-Length");
        return false;
    }
    // With the head's end at 100 and a length of 5, total is 109: four bytes of line ends, then
    // the body at 104 to 108.
    const qint64 total = end + 4 + length;
    if (buffer.size() < total)
        return false;
    r.body = buffer.mid(end + 4, length);
    r.raw = buffer.left(total);
    buffer.remove(0, total);
    request = r;
    return true;
}

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Adds no headers of its own, so the caller must pass Content-Length itself.
QByteArray ResponseHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    return head + "\r\n";
}

} // namespace velmtest
