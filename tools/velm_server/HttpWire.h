#pragma once
// Just enough HTTP/1.1 for the local VELM server and proxy: one request
// per connection, bodies sized by Content-Length.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace velmtest {

using Header = QPair<QByteArray, QByteArray>;

struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: origin form "/path?query", "host:port" or an absolute URL
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray raw; // the request exactly as received

    // The value of a header, its name compared without case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    QByteArray path() const;  // target up to '?'
    QByteArray query() const; // target after '?'
    // Query values decoded as a PHP script decodes them ("+" is a space).
    QMap<QString, QString> queryValues() const;
};

// Takes one complete request off the front of the buffer. Returns false
// while more bytes are needed; sets error for a request that cannot be parsed.
bool TakeRequest(QByteArray &buffer, HttpRequest &request, QString *error);

QByteArray ReasonPhrase(int status);
// A status line and headers, ending with the empty line.
QByteArray ResponseHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers);
// Decodes one application/x-www-form-urlencoded value.
QString FormDecode(const QByteArray &value);

} // namespace velmtest
