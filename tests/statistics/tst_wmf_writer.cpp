// The Windows metafile writer: text in the code page of its font's character
// set, coordinates that fit 16 bits at any chart size, and the placeable
// header; read back record by record and by libwmf's wmf2svg.

#include "statistics/core/ChartModel.h"
#include "statistics/core/WmfWriter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace tolvane;

namespace {

quint16 word(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }
qint16 signedWord(const QByteArray &b, qsizetype at) { return qFromLittleEndian<qint16>(b.constData() + at); }

struct Record {
    quint16 function;
    QByteArray params;
};

// The records after the placeable header (22 bytes) and the metafile header
// (18 bytes), up to the end record.
QList<Record> records(const QByteArray &wmf)
{
    QList<Record> out;
    qsizetype at = 22 + 18;
    while (at + 6 <= wmf.size()) {
        const quint32 words = qFromLittleEndian<quint32>(wmf.constData() + at);
        const quint16 function = word(wmf, at + 4);
        if (function == 0 || words < 3)
            break;
        out << Record{function, wmf.mid(at + 6, qsizetype(words) * 2 - 6)};
        at += qsizetype(words) * 2;
    }
    return out;
}

// One TEXTOUT with the character set of the font selected for it.
struct TextOut {
    int charset;
    QByteArray bytes;
    int x, y;
};

// Follows the object table (a new object takes the lowest free slot) to
// know which font each text is drawn with.
QList<TextOut> textOuts(const QByteArray &wmf)
{
    QList<TextOut> out;
    QList<int> table; // per slot: a font's character set, -1 another object, -2 free
    int charset = -1;
    for (const Record &r : records(wmf)) {
        if (r.function == 0x02FB || r.function == 0x02FA || r.function == 0x02FC) {
            const int object = r.function == 0x02FB ? quint8(r.params.at(13)) : -1;
            const int slot = table.indexOf(-2);
            if (slot < 0)
                table << object;
            else
                table[slot] = object;
        } else if (r.function == 0x012D) {
            const int object = table.value(word(r.params, 0), -2);
            if (object >= 0)
                charset = object;
        } else if (r.function == 0x01F0) {
            table[word(r.params, 0)] = -2;
        } else if (r.function == 0x0521) {
            const int length = word(r.params, 0);
            const int padded = length + length % 2;
            out << TextOut{charset, r.params.mid(2, length), signedWord(r.params, 2 + padded + 2),
                           signedWord(r.params, 2 + padded)};
        }
    }
    return out;
}

QString runText(const TextOut &t) { return QStringLiteral("%1:%2").arg(t.charset).arg(QString::fromLatin1(t.bytes.toHex(' '))); }

QString expectedRun(int charset, const QByteArray &bytes)
{
    return QStringLiteral("%1:%2").arg(charset).arg(QString::fromLatin1(bytes.toHex(' ')));
}

// Runs libwmf's converter; the SVG it wrote, or empty with the failure in error.
QByteArray wmfToSvg(const QByteArray &wmf, QString &error)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("chart.wmf"));
    if (!f.open(QIODevice::WriteOnly) || f.write(wmf) != wmf.size()) {
        error = "cannot write the metafile";
        return {};
    }
    f.close();
    QProcess p;
    p.start("wmf2svg", {"-o", dir.filePath("chart.svg"), f.fileName()});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        error = QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    QFile svg(dir.filePath("chart.svg"));
    if (!svg.open(QIODevice::ReadOnly)) {
        error = "no SVG written";
        return {};
    }
    return svg.readAll();
}

ChartModel barChart(int bars)
{
    ChartModel m;
    m.titleLines << "General Hospital" << "Number of Incidents vs Month";
    for (int i = 0; i < bars; ++i) {
        m.labels << QString::number(i + 1);
        m.values << (i + 1) * 3;
    }
    m.leftAxisTitle = "Number of Incidents";
    m.bottomAxisTitle = "Month";
    return m;
}

} // namespace

class TestWmfWriter : public QObject {
    Q_OBJECT
private slots:
    void textInItsCodePage_data();
    void textInItsCodePage();
    void readerGetsEveryCodePage();
    void anySizeFitsSixteenBits_data();
    void anySizeFitsSixteenBits();
    void largeChartThroughReader();
};

void TestWmfWriter::textInItsCodePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QStringList>("runs"); // character set and bytes of each TEXTOUT

    QTest::newRow("Windows-1252, Greek and Cyrillic")
        << QString::fromUtf8("St. Mary’s Hôpital – Ωmega Больница") << false
        << QStringList{expectedRun(0, "St. Mary\x92s H\xF4pital \x96 "), expectedRun(161, "\xD9mega "),
                       expectedRun(204, "\xC1\xEE\xEB\xFC\xED\xE8\xF6\xE0")};
    QTest::newRow("Windows-1252 beyond Latin-1")
        << QString::fromUtf8("€ 5… ‘Œuvre’ — ™") << false
        << QStringList{expectedRun(0, "\x80 5\x85 \x91\x8Cuvre\x92 \x97 \x99")};
    // Punctuation the current code page has stays in its run.
    QTest::newRow("Greek run keeps its dash and accents")
        << QString::fromUtf8("Ελλάδα – Αθήνα") << false
        << QStringList{expectedRun(161, "\xC5\xEB\xEB\xDC\xE4\xE1 \x96 \xC1\xE8\xDE\xED\xE1")};
    QTest::newRow("Cyrillic then Latin letters")
        << QString::fromUtf8("Больница №5 é") << false
        << QStringList{expectedRun(204, "\xC1\xEE\xEB\xFC\xED\xE8\xF6\xE0 \xB9" "5 "), expectedRun(0, "\xE9")};
    // One "?" per character no code page carries, a pair included.
    QTest::newRow("no code page carries them")
        << QString::fromUtf8("日本 😀 ok") << false << QStringList{expectedRun(0, "?? ? ok")};
    QTest::newRow("vertical text") << QString::fromUtf8("Incidents Ωmega") << true
                                   << QStringList{expectedRun(0, "Incidents "), expectedRun(161, "\xD9mega")};
}

void TestWmfWriter::textInItsCodePage()
{
    QFETCH(QString, text);
    QFETCH(bool, vertical);
    QFETCH(QStringList, runs);
    WmfChartCanvas canvas(QSizeF(600, 300));
    const QPointF at(20, 250);
    canvas.text(at, text, ChartTextFont(11), Qt::black, vertical);
    const QList<TextOut> outs = textOuts(canvas.finish());
    QStringList written;
    for (const TextOut &t : outs)
        written << runText(t);
    QCOMPARE(written, runs);

    // The first run where the text starts; each next one where the text
    // before it ends, along the line (right, or up for vertical text).
    const QFont font = ChartTextFont(11);
    const qreal unit = 10; // metafile units per chart unit at this size
    int from = 0;
    for (int i = 0; i < outs.size(); ++i) {
        const qreal advance = ChartTextWidth(text.left(from), font);
        const QPointF expected = vertical ? at - QPointF(0, advance) : at + QPointF(advance, 0);
        QVERIFY2(qAbs(outs[i].x - expected.x() * unit) <= 1 && qAbs(outs[i].y - expected.y() * unit) <= 1,
                 qPrintable(QStringLiteral("run %1 at %2,%3").arg(i).arg(outs[i].x).arg(outs[i].y)));
        // The run's characters: the text's own, one per byte ("?" for a pair).
        const QString rest = text.mid(from);
        int units = 0;
        for (int b = 0; b < outs[i].bytes.size(); ++b)
            units += rest.at(units).isHighSurrogate() ? 2 : 1;
        from += units;
    }
    QCOMPARE(from, text.size());
}

void TestWmfWriter::readerGetsEveryCodePage()
{
    // A reader that knows nothing of character sets still sees each run's
    // bytes as its own text, in order along the title line.
    ChartModel m = barChart(3);
    m.titleLines = QStringList{QString::fromUtf8("St. Mary’s Hôpital – Ωmega Больница")};
    QString error;
    const QByteArray svg = wmfToSvg(ChartToWmf(m, QSizeF(900, 560)), error);
    QVERIFY2(!svg.isEmpty(), qPrintable(error));
    const QByteArray runs[] = {">St. Mary\x92s H\xF4pital \x96 </text>", ">\xD9mega </text>",
                               ">\xC1\xEE\xEB\xFC\xED\xE8\xF6\xE0</text>"};
    qsizetype last = -1;
    for (const QByteArray &run : runs) {
        const qsizetype at = svg.indexOf(run);
        QVERIFY2(at > last, run.constData());
        last = at;
    }
    QVERIFY(!svg.contains("????"));
}

void TestWmfWriter::anySizeFitsSixteenBits_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("unitsPerInch");
    QTest::newRow("window size: tenths of a pixel") << QSizeF(900, 560) << 960;
    QTest::newRow("3,200 pixels: still tenths") << QSizeF(3200, 900) << 960;
    QTest::newRow("4,000 pixels wide") << QSizeF(4000, 1200) << 768;
    QTest::newRow("tall") << QSizeF(700, 5000) << 614;
    QTest::newRow("40,000 pixels") << QSizeF(40000, 2000) << 76;
}

void TestWmfWriter::anySizeFitsSixteenBits()
{
    QFETCH(QSizeF, size);
    QFETCH(int, unitsPerInch);
    const QByteArray wmf = ChartToWmf(barChart(15), size);

    // Placeable header: key, handle, frame (left, top, right, bottom), units
    // per inch, reserved, and the XOR of the ten words before the checksum.
    const qreal scale = unitsPerInch / 96.0;
    const int right = qRound(size.width() * scale), bottom = qRound(size.height() * scale);
    QByteArray header;
    for (quint16 w : {quint16(0xCDD7), quint16(0x9AC6), quint16(0), quint16(0), quint16(0), quint16(right),
                      quint16(bottom), quint16(unitsPerInch), quint16(0), quint16(0)}) {
        char c[2];
        qToLittleEndian(w, c);
        header.append(c, 2);
    }
    quint16 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= word(header, i);
    char c[2];
    qToLittleEndian(sum, c);
    header.append(c, 2);
    QCOMPARE(wmf.left(22).toHex(' '), header.toHex(' '));

    // Every coordinate lies inside the frame (a wrapped one would be
    // negative or far off).
    for (const Record &r : records(wmf)) {
        if (r.function == 0x041B || r.function == 0x0214 || r.function == 0x0213 || r.function == 0x020C) {
            for (int i = 0; i < r.params.size(); i += 2) {
                const int v = signedWord(r.params, i);
                const int limit = (i / 2) % 2 == 0 ? bottom : right; // parameters run y, x
                QVERIFY2(v >= 0 && v <= limit + 1,
                         qPrintable(QStringLiteral("record %1: %2 outside 0..%3").arg(r.function, 0, 16).arg(v).arg(limit)));
            }
        }
    }
    // The window is the frame, so a reader maps the chart onto it whole.
    for (const Record &r : records(wmf))
        if (r.function == 0x020C)
            QCOMPARE((QList<int>{signedWord(r.params, 0), signedWord(r.params, 2)}), (QList<int>{bottom, right}));
}

void TestWmfWriter::largeChartThroughReader()
{
    // A chart from a maximised window on a large screen: 4,000 pixels wide.
    // The reader draws its background across the whole picture and the
    // last bar where the chart put it.
    const QSizeF size(4000, 1000);
    const ChartModel m = barChart(15);
    QString error;
    const QByteArray svg = wmfToSvg(ChartToWmf(m, size), error);
    QVERIFY2(!svg.isEmpty(), qPrintable(error));

    const QRegularExpression svgSize(R"re(<svg width="([\d.]+)" height="([\d.]+)")re");
    const auto sz = svgSize.match(QString::fromLatin1(svg));
    QVERIFY(sz.hasMatch());
    const qreal width = sz.captured(1).toDouble(), height = sz.captured(2).toDouble();
    QVERIFY(width > 0 && height > 0);
    QVERIFY2(qAbs(width / height - size.width() / size.height()) < 0.02, qPrintable(QStringLiteral("%1 x %2").arg(width).arg(height)));

    // Rectangles as the reader wrote them, in the picture's proportions.
    QList<QRectF> rects;
    const QRegularExpression rect(R"re(<rect x="([-\d.]+)" y="([-\d.]+)" width="([-\d.]+)" height="([-\d.]+)")re");
    for (auto it = rect.globalMatch(QString::fromLatin1(svg)); it.hasNext();) {
        const auto mt = it.next();
        const qreal sx = size.width() / width, sy = size.height() / height;
        rects << QRectF(mt.captured(1).toDouble() * sx, mt.captured(2).toDouble() * sy, mt.captured(3).toDouble() * sx,
                        mt.captured(4).toDouble() * sy);
    }
    QVERIFY2(rects.size() >= 16, svg.left(3000).constData());
    // The background first, covering the picture.
    QVERIFY2(rects.first().left() <= 1 && rects.first().right() >= size.width() - 2,
             qPrintable(QStringLiteral("%1..%2").arg(rects.first().left()).arg(rects.first().right())));
    // The last bar where the layout put it.
    const ChartGeometry g = LayoutChart(m, QRectF(QPointF(0, 0), size));
    const QRectF lastBar = g.bars.last();
    bool found = false;
    for (const QRectF &r : rects)
        found = found || (qAbs(r.left() - lastBar.left()) < 2 && qAbs(r.right() - lastBar.right()) < 2
                          && qAbs(r.top() - lastBar.top()) < 2);
    QVERIFY2(found, qPrintable(QStringLiteral("no bar at %1..%2").arg(lastBar.left()).arg(lastBar.right())));
}

QTEST_MAIN(TestWmfWriter)
#include "tst_wmf_writer.moc"
