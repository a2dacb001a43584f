#pragma once
// Drop-down lists that show several columns with titles: the pop-up is a
// list view with a header. The box itself shows the first column; each row
// stores its value as the first column's data, so QComboBox::findData,
// itemData and the field binder's combo() work as with a plain list.
//
//   SetListColumns(cboSeverity, {"Severity", "Description"}, 9);
//   FillListColumns(cboSeverity, {{"C  NO HARM", "An incident ..."}, ...}, {"C", ...});

#include <QList>
#include <QStringList>
#include <QVariantList>

class QComboBox;

namespace tolvane {

void SetListColumns(QComboBox *c, const QStringList &titles, int visibleRows);
// A list that opens with no entry chosen shows the entry the keys start
// from highlighted (the first one): otherwise the list has an unseen
// current entry and the first Down picks the second. Once per box; the
// field binder and SetListColumns do it for their lists.
void HighlightCurrentWhenOpened(QComboBox *c);
// Replaces the rows; with withEmpty, an empty first row stores null.
void FillListColumns(QComboBox *c, const QList<QStringList> &rows, const QVariantList &values, bool withEmpty = false);

} // namespace tolvane
