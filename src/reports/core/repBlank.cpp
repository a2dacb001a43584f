/*
 * Builds the empty form by drawing labels, writing lines, boxes and frames at fixed millimetre
 * positions into a single band, which is then laid out as a document. Build works from top to
 * bottom with a running y; for the blocks below the header, top remembers where the block began,
 * and its frame is drawn last, when y has reached the block's end. Changing the height of one
 * block therefore moves all later ones down. The helpers measure labels in the same font they are
 * printed in, so a writing line starts just after its label.
 */
#include "reports/core/repBlank.h"

namespace tolvane {

namespace repBlank {

const char *const kPreviewTitle = "Tolvane Blank Medication Incident Detail Report";
const char *const kFormTitle = "Medication Incident Detail Report";

namespace {

constexpr qreal kRow = 6.2; // one handwritten line
const QColor kWriteLine(0x80, 0x80, 0x80);
const QString kLabel = QStringLiteral("label");

// The font is created on the first call and shared afterwards, since every field both measures and
// prints with it.
const QFont &labelFont()
{
    static const QFont f = ReportFont(8.5, true);
    return f;
}

// A label followed by a line to write on, reaching x + w.
void writeField(ReportBand &b, qreal x, qreal y, qreal w, const QString &label)
{
    const qreal lh = TextMeasure::lineHeight(labelFont());
    const qreal tw = TextMeasure::width(label, labelFont());
    b.addText(x, y, tw + 1.0, label, labelFont(), kLabel, Qt::AlignLeft, false);
    // The line sits 0.4 mm above the bottom of the label's text row, close to the baseline of the
    // label.
    const qreal base = y + lh - 0.4;
    // The writing line starts 2 mm after the label. A label that leaves no room within w gets no
    // line, instead of one running backwards.
    if (x + tw + 2.0 < x + w)
        b.addLine(QPointF(x + tw + 2.0, base), QPointF(x + w, base), 0.15, kWriteLine);
}

// Extra writing lines under a field.
void writeLines(ReportBand &b, qreal x, qreal y, qreal w, int count)
{
    const qreal lh = TextMeasure::lineHeight(labelFont());
    for (int i = 0; i < count; ++i) {
        // This is the same offset as in writeField, so lines started one kRow below a field carry
        // on at an even 6.2 mm spacing.
        const qreal base = y + i * kRow + lh - 0.4;
        b.addLine(QPointF(x, base), QPointF(x + w, base), 0.15, kWriteLine);
    }
}

// Frames span the whole width from x = 0, while the contents keep pad away from the edges.
void frame(ReportBand &b, qreal y, qreal h, qreal width) { b.addBox(QRectF(0, y, width, h), 0.35); }

} // namespace

ReportDocument Build()
{
    PageSetup setup; // Letter, 6.35 mm margins all round
    ReportLayout lay(setup);
    const qreal W = lay.bodyWidth();
    const qreal pad = 2.5;
    // With a body 203.2 mm wide, inner is 198.2 mm.
    const qreal inner = W - 2 * pad;
    ReportBand b(W);
    b.keepTogether = true;

    // Header: logo, form title, and the framed number, date and time.
    b.addImage(QRectF(0, 0, 24.0, 16.8), ReportLogo(), QStringLiteral("logo"));
    b.addText(27.0, 4.0, 100.0, QString::fromLatin1(kFormTitle), ReportFont(15, true), QStringLiteral("title"),
              Qt::AlignLeft, false);
    // The right-hand header cell is the rest of the width, 75.2 mm of 203.2.
    const qreal hx = 128.0, hw = W - hx;
    frame(b, 0, 22.0, W);
    b.addLine(QPointF(hx, 0), QPointF(hx, 22.0), 0.35);
    writeField(b, hx + pad, 1.5, hw - 2 * pad, QStringLiteral("Incident Number :"));
    writeField(b, hx + pad, 1.5 + kRow, hw - 2 * pad, QStringLiteral("Incident Date :"));
    writeField(b, hx + pad, 1.5 + 2 * kRow, hw - 2 * pad, QStringLiteral("Incident Time :"));

    // Description, occurrences, type of incident and the stage boxes.
    qreal y = 24.0;
    qreal top = y;
    y += 1.5;
    b.addText(pad, y, inner, QStringLiteral("Incident Description :"), labelFont(), kLabel);
    writeLines(b, pad, y + kRow, inner, 4);
    // One row for the label and four for the writing lines.
    y += 5 * kRow;
    writeField(b, pad, y, 62.0, QStringLiteral("Number of Occurrences :"));
    writeField(b, pad + 66.0, y, inner - 66.0, QStringLiteral("Type of Incident\u00B9:"));
    y += kRow + 0.5;
    b.addText(pad, y, 40.0, QStringLiteral("Stages Involved :"), labelFont(), kLabel);
    static const char *const kStages[6] = {"Physician Ordering", "Order Entry and Transcription",
                                           "Dispensing and Delivery", "Administration", "Monitoring",
                                           "Not Applicable"};
    const QFont stageFont = ReportFont(8.5);
    for (int i = 0; i < 6; ++i) {
        // The six boxes stand in two rows of three. Index 4 gives column 1 and row 1, so its box
        // is at pad + 34 + 56 across and 6 mm below the first row.
        const qreal sx = pad + 34.0 + (i % 3) * 56.0;
        const qreal sy = y + (i / 3) * 6.0;
        b.addBox(QRectF(sx, sy + 0.4, 3.2, 3.2), 0.25);
        b.addText(sx + 5.0, sy, 45.0, QLatin1String(kStages[i]), stageFont, QStringLiteral("stage"));
    }
    // Two rows of 6 mm and 0.5 mm to spare before the frame.
    y += 12.5;
    frame(b, top, y - top, W);

    // Outcome and what was done about it.
    y += 2.0;
    top = y;
    y += 1.5;
    writeField(b, pad, y, inner, QStringLiteral("Outcome :"));
    y += kRow;
    writeField(b, pad, y, inner, QStringLiteral("Intervention :"));
    y += kRow;
    writeField(b, pad, y, inner, QStringLiteral("Follow up Action :"));
    y += kRow;
    for (const char *label : {"Follow up Comments :", "Physician Comments :", "Recommendations :"}) {
        writeField(b, pad, y, inner, QLatin1String(label));
        writeLines(b, pad, y + kRow, inner, 1);
        // Each of these comments takes its label row plus one extra writing line.
        y += 2 * kRow;
    }
    // The frame reaches 0.5 mm below y, which is why the next block starts 2.5 mm further down:
    // the gap between frames stays 2 mm.
    frame(b, top, y - top + 0.5, W);

    // Two product columns.
    y += 2.5;
    top = y;
    y += 1.5;
    // Three pads are taken off: left, middle and right. At 203.2 mm each column is 97.85 mm wide,
    // and the dividing line at W / 2 runs through the centre of the middle pad.
    const qreal colW = (W - 3 * pad) / 2;
    const char *const kProduct[7] = {"Brand Name :",   "Generic Name :", "AHFS Code :",
                                     "Manufacturer :", "Lot Number :",   "Route of Administration :",
                                     "Strength/Concentration :"};
    const QString heads[2] = {QStringLiteral("Product #1 :"), QStringLiteral("Product #2 :")};
    for (int c = 0; c < 2; ++c) {
        const qreal x = pad + c * (colW + pad);
        b.addText(x, y, colW, heads[c], ReportFont(9.5, true), kLabel);
        for (int i = 0; i < 7; ++i)
            writeField(b, x, y + 6.0 + i * 5.8, colW, QLatin1String(kProduct[i]));
    }
    // The line's end uses the same sum as the step of y below, so it stops exactly on the frame.
    // Change both together, along with the row count of kProduct.
    b.addLine(QPointF(W / 2, top), QPointF(W / 2, y + 6.0 + 7 * 5.8), 0.2);
    y += 6.0 + 7 * 5.8;
    frame(b, top, y - top, W);

    // Perpetuation, discovery, relevant information.
    y += 2.0;
    top = y;
    y += 1.5;
    writeField(b, pad, y, 62.0, QStringLiteral("Incident Perpetuated :"));
    writeField(b, pad + 66.0, y, inner - 66.0, QStringLiteral("Details :"));
    y += kRow;
    writeField(b, pad, y, inner, QStringLiteral("Incident Discovered By :"));
    y += kRow;
    writeField(b, pad, y, inner, QStringLiteral("Relevant Information :"));
    y += kRow;
    frame(b, top, y - top, W);

    // Patient and where the patient was.
    y += 2.0;
    top = y;
    y += 1.5;
    const qreal third = inner / 3;
    writeField(b, pad, y, 60.0, QStringLiteral("Patient No :"));
    // The name gets 20 mm more than its third and the birthdate starts 24 mm later, which leaves 4
    // mm between the two.
    writeField(b, pad + third, y, third + 20.0, QStringLiteral("Patient Name :"));
    writeField(b, pad + 2 * third + 24.0, y, third - 24.0, QStringLiteral("Birthdate :"));
    y += kRow;
    writeField(b, pad, y, 60.0, QStringLiteral("Age (at time of event) :"));
    writeField(b, pad + third, y, 40.0, QStringLiteral("Sex :"));
    y += kRow;
    writeField(b, pad, y, inner / 2 - 4.0, QStringLiteral("Nursing Unit :"));
    writeField(b, pad + inner / 2, y, inner / 2, QStringLiteral("Program Service :"));
    y += kRow;
    writeField(b, pad, y, inner / 2 - 4.0, QStringLiteral("Diagnosis :"));
    writeField(b, pad + inner / 2, y, inner / 2, QStringLiteral("Nursing Unit Type :"));
    y += kRow;
    frame(b, top, y - top, W);

    // Who reported it, and the signature.
    y += 2.0;
    top = y;
    y += 1.5;
    writeField(b, pad, y, 56.0, QStringLiteral("Report Date :"));
    writeField(b, pad + 60.0, y, 76.0, QStringLiteral("Reported By :"));
    writeField(b, pad + 140.0, y, inner - 140.0, QStringLiteral("Site :"));
    // The additional 2 mm give the signature more height to write in.
    y += kRow + 2.0;
    writeField(b, pad, y, 120.0, QStringLiteral("Signature :"));
    y += kRow;
    frame(b, top, y - top, W);

    // The footnote the superscript one refers to.
    y += 2.0;
    b.addText(0, y, W,
              QStringLiteral("\u00B9 Type of Incident: classify the incident by the NCC MERP Taxonomy of Medication "
                             "Errors."),
              ReportFont(7.5, false, true), QStringLiteral("footnote"));

    // The band is added only once it is complete, as its contents decide the layout.
    lay.addBand(b);
    return lay.build();
}

} // namespace repBlank

} // namespace tolvane
