#include "exchange/core/XlsWriter.h"

#include "data/Dataset.h"

#include <QHash>
#include <QtEndian>
#include <cstring>

namespace tolvane {

namespace {

constexpr int kMaxRecordData = 8224;   // BIFF8 limit of one record's data
constexpr quint16 kCellXf = 15;        // the first cell format after the 15 style formats
constexpr int kSectorSize = 512;
constexpr int kMiniStreamCutoff = 4096;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kNoStream = 0xFFFFFFFF;

void u8(QByteArray &b, quint8 v) { b.append(char(v)); }
void u16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void u32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
void f64(QByteArray &b, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char c[8];
    qToLittleEndian(bits, c);
    b.append(c, 8);
}
void utf16(QByteArray &b, const QString &s)
{
    for (const QChar c : s)
        u16(b, c.unicode());
}

void record(QByteArray &stream, quint16 type, const QByteArray &data)
{
    u16(stream, type);
    u16(stream, quint16(data.size()));
    stream += data;
}

QByteArray bof(quint16 kind)
{
    QByteArray d;
    u16(d, 0x0600); // BIFF8
    u16(d, kind);
    u16(d, 0x0DBB); // build
    u16(d, 0x07CC); // year
    u32(d, 0);
    u32(d, 0x00000006);
    return d;
}

// A short string with its length in one byte, stored as UTF-16.
QByteArray shortString(const QString &s)
{
    QByteArray d;
    u8(d, quint8(s.size()));
    u8(d, 0x01);
    utf16(d, s);
    return d;
}

QByteArray font()
{
    QByteArray d;
    u16(d, 200);    // 10 points
    u16(d, 0);      // no attributes
    u16(d, 0x7FFF); // automatic colour
    u16(d, 400);    // normal weight
    u16(d, 0);      // no super- or subscript
    u8(d, 0);       // no underline
    u8(d, 0);       // family
    u8(d, 0);       // character set
    u8(d, 0);
    d += shortString(QStringLiteral("Arial"));
    return d;
}

QByteArray xf(bool style)
{
    QByteArray d;
    u16(d, 0);                        // font
    u16(d, 0);                        // number format: General
    u16(d, style ? 0xFFF5 : 0x0001);  // locked; style formats have no parent
    u8(d, 0x20);                      // bottom aligned
    u8(d, 0);
    u8(d, 0);
    u8(d, style ? 0xF4 : 0x00);
    u32(d, 0);                        // no borders
    u32(d, 0);
    u16(d, 0x20C0);                   // automatic pattern colours
    return d;
}

QByteArray window1()
{
    QByteArray d;
    u16(d, 0);
    u16(d, 0);
    u16(d, 0x3A5C);
    u16(d, 0x23BE);
    u16(d, 0x0038); // horizontal and vertical scroll bars, sheet tabs
    u16(d, 0);      // active sheet
    u16(d, 0);      // first visible tab
    u16(d, 1);      // selected sheets
    u16(d, 0x0258); // tab width ratio
    return d;
}

QByteArray window2()
{
    QByteArray d;
    u16(d, 0x06B6); // grid lines, headers, zeros, outline symbols; selected and shown
    u16(d, 0);
    u16(d, 0);
    u16(d, 0x0040);
    u16(d, 0);
    u16(d, 0);
    u16(d, 0);
    u32(d, 0);
    return d;
}

// The shared string table with its CONTINUE records, written straight into
// the stream, and the EXTSST index of every bucket's first string.
void sharedStrings(QByteArray &stream, const QStringList &strings, quint32 total)
{
    const int perBucket = std::max(8, int(strings.size() / 128) + 1);
    struct Entry {
        quint32 streamPos;
        quint16 recordOffset;
    };
    QList<Entry> buckets;

    qsizetype recordStart = stream.size();
    auto openRecord = [&](quint16 type) {
        recordStart = stream.size();
        u16(stream, type);
        u16(stream, 0); // length, set when the record closes
    };
    auto closeRecord = [&] {
        const qsizetype len = stream.size() - recordStart - 4;
        qToLittleEndian(quint16(len), stream.data() + recordStart + 2);
    };
    auto room = [&] { return kMaxRecordData - int(stream.size() - recordStart - 4); };

    openRecord(0x00FC);
    u32(stream, total);
    u32(stream, quint32(strings.size()));
    for (int i = 0; i < strings.size(); ++i) {
        const QString &s = strings.at(i);
        // The header (length and flags) and the first character never end
        // a record; a character outside the basic plane takes two units.
        const int firstChar = s.isEmpty() ? 0 : (s.at(0).isHighSurrogate() && s.size() > 1 ? 4 : 2);
        if (room() < 3 + firstChar) {
            closeRecord();
            openRecord(0x003C);
        }
        if (i % perBucket == 0)
            buckets << Entry{quint32(stream.size()), quint16(stream.size() - recordStart)};
        u16(stream, quint16(s.size()));
        u8(stream, 0x01);
        qsizetype done = 0;
        while (done < s.size()) {
            qsizetype fits = std::min<qsizetype>(room() / 2, s.size() - done);
            // A surrogate pair stays in one record: a reader decodes each
            // record's part of the string on its own.
            if (fits > 0 && done + fits < s.size() && s.at(done + fits - 1).isHighSurrogate()
                && s.at(done + fits).isLowSurrogate())
                --fits;
            utf16(stream, s.mid(done, fits));
            done += fits;
            if (done < s.size()) {
                // The rest continues in the next record after a new flags byte.
                closeRecord();
                openRecord(0x003C);
                u8(stream, 0x01);
            }
        }
    }
    closeRecord();

    QByteArray ext;
    u16(ext, quint16(perBucket));
    for (const Entry &e : buckets) {
        u32(ext, e.streamPos);
        u16(ext, e.recordOffset);
        u16(ext, 0);
    }
    record(stream, 0x00FF, ext);
}

} // namespace

bool IsEmptyCell(const QVariant &v)
{
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QByteArray XlsWorkbookStream(const SheetData &sheet)
{
    int columns = 0;
    for (const auto &r : sheet.rows)
        columns = std::max(columns, int(r.size()));
    if (sheet.rows.size() > 65536 || columns > 256)
        throw AppError(QStringLiteral("The list has too many rows or columns for an Excel 97-2003 workbook (at most "
                                      "65,536 rows and 256 columns). Save it as an Excel Workbook (*.xlsx) instead."));

    // Every text once in the shared string table.
    QStringList strings;
    QHash<QString, quint32> index;
    quint32 textCells = 0;
    for (const auto &r : sheet.rows)
        for (const QVariant &v : r)
            if (v.typeId() == QMetaType::QString && !IsEmptyCell(v)) {
                ++textCells;
                const QString s = v.toString();
                if (!index.contains(s)) {
                    index.insert(s, quint32(strings.size()));
                    strings << s;
                }
            }

    QByteArray stream;
    record(stream, 0x0809, bof(0x0005));
    {
        QByteArray d;
        u16(d, 1200); // texts are UTF-16
        record(stream, 0x0042, d);
    }
    record(stream, 0x003D, window1());
    for (int i = 0; i < 5; ++i)
        record(stream, 0x0031, font());
    for (int i = 0; i < 15; ++i)
        record(stream, 0x00E0, xf(true));
    record(stream, 0x00E0, xf(false));
    {
        QByteArray d;
        u16(d, 0x8000); // built-in style "Normal" on format 0
        u8(d, 0);
        u8(d, 0xFF);
        record(stream, 0x0293, d);
    }
    const qsizetype sheetPosField = stream.size() + 4;
    {
        QByteArray d;
        u32(d, 0); // where the sheet starts, set below
        u8(d, 0);  // visible
        u8(d, 0);  // worksheet
        d += shortString(sheet.name.left(31));
        record(stream, 0x0085, d);
    }
    sharedStrings(stream, strings, textCells);
    record(stream, 0x000A, {});

    qToLittleEndian(quint32(stream.size()), stream.data() + sheetPosField);
    record(stream, 0x0809, bof(0x0010));
    {
        QByteArray d;
        u32(d, 0);
        u32(d, quint32(sheet.rows.size()));
        u16(d, 0);
        u16(d, quint16(columns));
        u16(d, 0);
        record(stream, 0x0200, d);
    }
    for (int r = 0; r < sheet.rows.size(); ++r) {
        const auto &row = sheet.rows.at(r);
        for (int c = 0; c < row.size(); ++c) {
            const QVariant &v = row.at(c);
            if (IsEmptyCell(v))
                continue;
            QByteArray d;
            u16(d, quint16(r));
            u16(d, quint16(c));
            u16(d, kCellXf);
            if (v.typeId() == QMetaType::QString) {
                u32(d, index.value(v.toString()));
                record(stream, 0x00FD, d);
            } else {
                f64(d, v.toDouble());
                record(stream, 0x0203, d);
            }
        }
    }
    record(stream, 0x023E, window2());
    record(stream, 0x000A, {});
    return stream;
}

QByteArray CompoundFileWithWorkbook(const QByteArray &workbook)
{
    // Streams below the cut-off would belong in the mini stream; padding
    // the workbook keeps it in ordinary sectors.
    QByteArray stream = workbook;
    const qsizetype padded = std::max<qsizetype>(kMiniStreamCutoff, (stream.size() + kSectorSize - 1) / kSectorSize * kSectorSize);
    stream.append(QByteArray(padded - stream.size(), '\0'));

    const quint32 streamSectors = quint32(stream.size() / kSectorSize);
    quint32 fatSectors = 1;
    while ((streamSectors + 1 + fatSectors) > fatSectors * (kSectorSize / 4))
        ++fatSectors;
    if (fatSectors > 109)
        throw AppError(QStringLiteral("The list is too large for an Excel 97-2003 workbook. Save it as an Excel Workbook (*.xlsx) instead."));
    const quint32 dirSector = streamSectors;
    const quint32 firstFat = streamSectors + 1;

    QByteArray out;
    // Header.
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(QByteArray(16, '\0'));
    u16(out, 0x003E);
    u16(out, 0x0003);
    u16(out, 0xFFFE);
    u16(out, 9); // 512-byte sectors
    u16(out, 6); // 64-byte mini sectors
    out.append(QByteArray(6, '\0'));
    u32(out, 0);
    u32(out, fatSectors);
    u32(out, dirSector);
    u32(out, 0);
    u32(out, kMiniStreamCutoff);
    u32(out, kEndOfChain); // no mini FAT
    u32(out, 0);
    u32(out, kEndOfChain); // no further FAT list
    u32(out, 0);
    for (quint32 i = 0; i < 109; ++i)
        u32(out, i < fatSectors ? firstFat + i : kFreeSector);

    out += stream;

    // Directory: the root, the workbook, two unused entries.
    auto entry = [&out](const QString &name, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e;
        QByteArray n;
        utf16(n, name);
        if (!name.isEmpty())
            u16(n, 0);
        e += n;
        e.append(QByteArray(64 - n.size(), '\0'));
        u16(e, quint16(n.size()));
        u8(e, type);
        u8(e, type ? 1 : 0); // black
        u32(e, kNoStream);
        u32(e, kNoStream);
        u32(e, child);
        e.append(QByteArray(16 + 4 + 16, '\0'));
        u32(e, start);
        u32(e, size);
        u32(e, 0);
        out += e;
    };
    entry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    entry(QStringLiteral("Workbook"), 2, kNoStream, 0, quint32(stream.size()));
    entry(QString(), 0, kNoStream, 0, 0);
    entry(QString(), 0, kNoStream, 0, 0);

    // Allocation table.
    QByteArray fat;
    for (quint32 i = 0; i < streamSectors; ++i)
        u32(fat, i + 1 < streamSectors ? i + 1 : kEndOfChain);
    u32(fat, kEndOfChain); // directory
    for (quint32 i = 0; i < fatSectors; ++i)
        u32(fat, kFatSector);
    while (fat.size() < qsizetype(fatSectors) * kSectorSize)
        u32(fat, kFreeSector);
    out += fat;
    return out;
}

QByteArray XlsWorkbookBytes(const SheetData &sheet) { return CompoundFileWithWorkbook(XlsWorkbookStream(sheet)); }

} // namespace tolvane
