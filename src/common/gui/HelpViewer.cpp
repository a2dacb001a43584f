/*
 * Shows help pages in a single window that is made on the first request and used again until it
 * closes. F1 passes through an application-wide key filter, which looks for a topic from the
 * focused widget outwards and hands the number on to be shown. Before showing, the window is given
 * to the running modal dialog, if there is one, as it could take no input otherwise. The functions
 * share g_window, which can turn null between calls.
 */
#include "common/gui/HelpViewer.h"

#include "common/core/ProgramLocations.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const char *kTopicProperty = "helpTopic";
constexpr int kContentsTopic = 1000;

class HelpWindowDialog : public QDialog {
public:
    HelpWindowDialog()
    {
        setWindowTitle(QStringLiteral("Tolvane Help"));
        setAttribute(Qt::WA_DeleteOnClose);
        resize(640, 520);
        auto *l = new QVBoxLayout(this);
        browser = new QTextBrowser(this);
        browser->setOpenLinks(true);
        browser->setOpenExternalLinks(true);
        l->addWidget(browser);
    }
    QTextBrowser *browser;
};

// The window deletes itself on close and is also deleted with its owner; QPointer then becomes
// null, so each use tests it first and the next request builds a new window.
QPointer<HelpWindowDialog> g_window;

class HelpKeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_F1) {
            // The focused widget comes first because the key may be delivered to another object,
            // such as the native window, which is no QWidget. Returning true ends the delivery, so
            // one press does not open help again at each parent.
            QWidget *w = QApplication::focusWidget();
            if (!w)
                w = qobject_cast<QWidget *>(o);
            if (w) {
                ShowHelpTopic(HelpTopicFor(w));
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }
};
} // namespace

QString HelpTopicFile(int topic)
{
    const QString f = QDir(Locations().helpFolder).filePath(QStringLiteral("%1.html").arg(topic));
    return QFileInfo::exists(f) ? f : QString();
}

void ShowHelpTopic(int topic)
{
    if (topic <= 0)
        topic = kContentsTopic;
    const QString file = HelpTopicFile(topic);
    if (!g_window)
        g_window = new HelpWindowDialog;
    if (!file.isEmpty()) {
        g_window->browser->setSource(QUrl::fromLocalFile(file));
    } else {
        // Say so rather than do nothing, and offer the pages there are.
        const QString help = Locations().helpFolder;
        const QString contents = QDir(help).filePath(QStringLiteral("index.html"));
        g_window->browser->setSearchPaths({help});
        // The first arg() fills %1 with the topic number; the second fills %2 with either the link
        // or the sentence about missing pages.
        g_window->browser->setHtml(
            QStringLiteral("<html><body><h2>No help page</h2>"
                           "<p>There is no help page for this part of Tolvane yet (help topic %1).</p>%2</body></html>")
                .arg(topic)
                .arg(QFileInfo::exists(contents)
                         ? QStringLiteral("<p><a href=\"%1\">See all help pages</a></p>")
                               .arg(QUrl::fromLocalFile(contents).toString())
                         : QStringLiteral("<p>The help pages are not installed beside the program.</p>")));
    }
    // A modal dialog blocks every window that is not its own. Help asked for
    // while one runs belongs to that dialog: it stands in front of it and
    // takes the keyboard and the mouse while the dialog waits behind it (and
    // goes when the dialog is released). Without a modal dialog it stands on
    // its own.
    QWidget *owner = QApplication::activeModalWidget();
    // A widget cannot be its own parent, so a help window that is itself the active modal one
    // keeps the owner it has.
    if (owner == g_window)
        owner = g_window->parentWidget();
    if (g_window->parentWidget() != owner) {
        // Changing the parent hides the window and may lose its place, so the geometry is read
        // first and put back only if the user had it open. The flags are passed along because
        // setParent() without them would turn the window into a child embedded in the owner.
        const QRect where = g_window->geometry();
        const bool placed = g_window->isVisible();
        g_window->setParent(owner, g_window->windowFlags());
        if (placed)
            g_window->setGeometry(where);
    }
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
}

QWidget *HelpWindow() { return g_window; }

QString HelpWindowText() { return g_window ? g_window->browser->toPlainText().trimmed() : QString(); }

void CloseHelpWindow()
{
    if (g_window)
        g_window->close();
}

int HelpTopicFor(QWidget *w)
{
    // The nearest topic wins: a date box without its own topic inside a TdateFrame gives the
    // frame's 2500. The walk ends at the widget's own window, so a dialog never takes the topic of
    // the window that owns it.
    for (QWidget *p = w; p; p = p->parentWidget()) {
        const QVariant t = p->property(kTopicProperty);
        if (t.isValid() && t.toInt() > 0)
            return t.toInt();
        if (p->isWindow())
            break;
    }
    return 0;
}

void SetHelpTopic(QWidget *w, int topic) { w->setProperty(kTopicProperty, topic); }

void InstallHelpKey()
{
    // Being static, the filter is created once; installing the same object again does not make it
    // run twice.
    static HelpKeyFilter *filter = new HelpKeyFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace tolvane
