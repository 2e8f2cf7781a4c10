/*
 * Shows a text help file as linked topics in one reused window. HelpEngineRequest is the way in:
 * the contents command finds and reads the file in OpenHelpFile, has THelpParser turn it into a
 * piece of HTML per topic, and hands the result to QHelpWindow. The macro command only jumps
 * within the file already open, so contents must come first. A topic is known by its index in
 * THelpFile, which the window's history holds too. A file that cannot be found, read or parsed
 * puts a page with the reason in the window and leaves no file open.
 */
#include "platform/Help.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/Forms.h"
#include "platform/QtSupport.h"

// The help file is a text file of our own making, never HTML: every character
// of it reaches the window escaped, and the only markup is what the parser
// below knows. So a help file can neither run nor fetch anything.
//
//   QUORBIT-HELP 1                 first line, always
//   .title Quorbit Help            the name of the help, shown in the title bar
//   # a comment                    (a '#' in the first column)
//   .topic Contents Using Quorbit  a topic: its context string and its title;
//                                  the first topic is the contents topic
//   == Heading                     a heading inside a topic
//   - item                         a bulleted item
//   1. item                        a numbered item (the numbers are counted)
//   | text                         a line of preformatted text
//   text                           a paragraph; a blank line ends a paragraph
//                                  or an item, and a line that is none of the
//                                  above continues it
//
// Inside a line: *bold*, {red:text}, {navy:text} and {green:text} in those
// colours, {text|Context} a link to another topic of the file, and a
// backslash that makes the next character plain.

namespace {

// 1,048,576 bytes; a file of exactly this size is still read.
constexpr qint64 MaxHelpFileSize = 1 << 20;

struct THelpTopic {
    QString Context;
    QString Title;
    // Finished HTML, its text already escaped by the parser; the window shows it as it stands.
    QString Html;
};

struct THelpFile {
    QString Name;  // as the program asked for it
    QString Path;  // where it was found
    QString Title = QStringLiteral("Help");
    // In the order of the file, so index 0 is the contents topic. The window and its history keep
    // indexes into this vector, so it must not change while the file is open.
    std::vector<THelpTopic> Topics;

    // Gives the topic's index, or -1 when there is none. Case is ignored, so the parser also
    // refuses two topics whose context strings differ only in case.
    int Find(const QString& Context) const {
        for (std::size_t i = 0; i < Topics.size(); ++i)
            if (Topics[i].Context.compare(Context, Qt::CaseInsensitive) == 0) return int(i);
        return -1;
    }
};

// ---- the parser ----------------------------------------------------------------

class THelpParser {
public:
    // Fills File from Text; false with Error set when the text is not a help
    // file this parser reads.
    bool Parse(const QString& Text, THelpFile& File, QString& Error);

private:
    enum TBlock { bkNone, bkParagraph, bkBullets, bkNumbers, bkPre };
    struct TLink {
        QString Context;
        int Line;
    };

    // Returns false so that a caller can report and give up in one statement. The message carries
    // FLine, which must already be the line at fault.
    bool Fail(const QString& Message) {
        FError = QStringLiteral("line %1: %2").arg(FLine).arg(Message);
        return false;
    }
    bool Inline(const QString& Text, QString& Html);
    bool StartBlock(TBlock Kind, const QString& Text);
    bool Continue(const QString& Text);
    void EndItem();
    void EndBlock();

    // The topic being filled, a pointer into File.Topics; null until the first .topic line. None
    // of these fields is reset by Parse, so a parser serves for one file.
    THelpTopic* FTopic = nullptr;
    TBlock FBlock = bkNone;
    // True while FText holds a paragraph or list item not yet written out. Preformatted lines
    // leave it false.
    bool FInItem = false;
    QString FText;  // the paragraph or item being gathered, as written
    std::vector<TLink> FLinks;
    QString FError;
    int FLine = 0;
};

// Appends the HTML for one piece of marked-up text to Html. Ordinary characters gather in plain
// and are escaped at each flush, which must come before a tag is written so that text and tags
// keep their order. On failure Html may hold a part of the result.
bool THelpParser::Inline(const QString& Text, QString& Html) {
    static const std::pair<const char*, const char*> colours[] = {
        {"red", "#ff0000"}, {"navy", "#000080"}, {"green", "#008000"}};
    bool bold = false;
    QString plain;
    auto flush = [&] {
        Html += plain.toHtmlEscaped();
        plain.clear();
    };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        QChar c = Text[i];
        // A backslash that is the very last character stands for itself.
        if (c == u'\\' && i + 1 < Text.size()) {
            plain += Text[++i];
        } else if (c == u'*') {
            flush();
            Html += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
            bold = !bold;
        } else if (c == u'{') {
            QString inner;
            qsizetype j = i + 1;
            // An escaped character is stepped over, so "\}" does not end the braces. What is
            // inside is taken as plain text: a '*' there does not switch bold.
            for (; j < Text.size() && Text[j] != u'}'; ++j) {
                if (Text[j] == u'\\' && j + 1 < Text.size()) ++j;
                inner += Text[j];
            }
            if (j >= Text.size()) return Fail(QStringLiteral("a '{' without its '}'"));
            i = j;
            flush();
            bool done = false;
            for (const auto& [name, rgb] : colours) {
                QString prefix = QString::fromLatin1(name) + u':';
                if (inner.startsWith(prefix)) {
                    Html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                                .arg(QString::fromLatin1(rgb), inner.mid(prefix.size()).toHtmlEscaped());
                    done = true;
                    break;
                }
            }
            if (done) continue;
            // The last bar divides text from context, so the text may hold bars itself: {the
            // list|Contents} becomes a link reading "the list" to topic:Contents. An empty text or
            // an empty context is refused.
            qsizetype bar = inner.lastIndexOf(u'|');
            if (bar <= 0 || bar == inner.size() - 1)
                return Fail(QStringLiteral("'{%1}' is neither a colour nor a link").arg(inner));
            QString context = inner.mid(bar + 1).trimmed();
            // These characters mean nothing special in HTML or in a URL path, which is why the
            // context can go into the href below without escaping.
            static const QRegularExpression contextPattern(QStringLiteral("^[A-Za-z0-9_.]+$"));
            if (!contextPattern.match(context).hasMatch())
                return Fail(QStringLiteral("'%1' is not a context string").arg(context));
            // Only noted here, because the topic may come later in the file; Parse checks the
            // links once it has read every topic.
            FLinks.push_back({context, FLine});
            Html += QStringLiteral("<a href=\"topic:%1\">%2</a>").arg(context, inner.left(bar).toHtmlEscaped());
        } else {
            plain += c;
        }
    }
    flush();
    // Bold left open ends with the text, so the tags stay balanced.
    if (bold) Html += QStringLiteral("</b>");
    return true;
}

// Writes the gathered paragraph or item to the topic. The text is translated as a whole, not line
// by line, so bold may begin on one line and end on the next. FBlock must still name the block,
// since it decides between a paragraph and a list item.
void THelpParser::EndItem() {
    if (!FInItem) return;
    QString html;
    // The text was checked, and its links noted, as its lines were read.
    std::size_t links = FLinks.size();
    Inline(FText, html);
    // Translating again has noted the same links a second time, all with the current line number;
    // the first notes carry the right ones, so the new ones are dropped.
    FLinks.resize(links);
    if (FBlock == bkParagraph)
        FTopic->Html += QStringLiteral("<p>") + html + QStringLiteral("</p>\n");
    else
        FTopic->Html += QStringLiteral("<li>") + html + QStringLiteral("</li>\n");
    FText.clear();
    FInItem = false;
}

// The pending item goes out before the list's closing tag, and FBlock is cleared last because both
// steps depend on it. With no block open this does nothing.
void THelpParser::EndBlock() {
    EndItem();
    if (FBlock == bkBullets) FTopic->Html += QStringLiteral("</ul>\n");
    if (FBlock == bkNumbers) FTopic->Html += QStringLiteral("</ol>\n");
    if (FBlock == bkPre) FTopic->Html += QStringLiteral("</pre>\n");
    FBlock = bkNone;
}

// Begins a paragraph, a list item or a preformatted line. The trial translation comes first, so
// that an error is reported with the line it stands on and its links are noted with that line.
bool THelpParser::StartBlock(TBlock Kind, const QString& Text) {
    QString probe;
    if (!Inline(Text, probe)) return false;
    // An item of the same kind joins the open list: two "- " lines in a row give one list with two
    // items. A blank line between them ends the list, and the second item starts a new one.
    if (FBlock != Kind || Kind == bkParagraph) {
        EndBlock();
        if (Kind == bkBullets) FTopic->Html += QStringLiteral("<ul>\n");
        if (Kind == bkNumbers) FTopic->Html += QStringLiteral("<ol>\n");
        if (Kind == bkPre) FTopic->Html += QStringLiteral("<pre>");
        FBlock = Kind;
    } else {
        EndItem();
    }
    if (Kind == bkPre) {
        // Preformatted lines are written out at once, one line each.
        FTopic->Html += probe + u'\n';
        // Since FInItem stays false, a plain line after preformatted text starts a new paragraph
        // instead of continuing it.
        return true;
    }
    FText = Text;
    FInItem = true;
    return true;
}

// Checks the added line by itself for the sake of its line number, then joins it to the text with
// a space. EndItem writes out the whole.
bool THelpParser::Continue(const QString& Text) {
    QString probe;
    if (!Inline(Text, probe)) return false;
    FText += u' ' + Text;
    return true;
}

// Reads line by line and stops at the first error. The order of the tests matters: comments and
// directives are taken out before blank lines and text, and a line is a continuation only when no
// other form fits. On failure File may be partly filled and is not to be used.
bool THelpParser::Parse(const QString& Text, THelpFile& File, QString& Error) {
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\.\\s+(.*)$"));
    static const QRegularExpression topicLine(QStringLiteral("^\\.topic\\s+([A-Za-z0-9_.]+)\\s*(.*)$"));
    QStringList lines = Text.split(u'\n');
    bool ok = true;
    for (qsizetype i = 0; ok && i < lines.size(); ++i) {
        FLine = int(i) + 1;
        QString line = lines[i];
        while (line.endsWith(u'\r') || line.endsWith(u' ') || line.endsWith(u'\t')) line.chop(1);
        if (i == 0) {
            if (line != QStringLiteral("QUORBIT-HELP 1")) ok = Fail(QStringLiteral("not a Quorbit help file"));
            continue;
        }
        // Skipped before the test for blank lines, so a comment in the middle of a paragraph does
        // not end it.
        if (line.startsWith(u'#')) continue;
        if (line.startsWith(QStringLiteral(".title"))) {
            if (FTopic) {
                ok = Fail(QStringLiteral(".title after the first topic"));
            } else {
                File.Title = line.mid(6).trimmed();
            }
            continue;
        }
        if (line.startsWith(QStringLiteral(".topic"))) {
            auto m = topicLine.match(line);
            if (!m.hasMatch()) {
                ok = Fail(QStringLiteral("a topic needs a context string"));
                continue;
            }
            // The old topic's block must be closed before push_back, which may move the topics and
            // leave FTopic pointing at freed memory.
            if (FTopic) EndBlock();
            if (File.Find(m.captured(1)) >= 0) {
                ok = Fail(QStringLiteral("a second topic '%1'").arg(m.captured(1)));
                continue;
            }
            // A topic without a title shows its context string instead.
            QString title = m.captured(2).isEmpty() ? m.captured(1) : m.captured(2);
            File.Topics.push_back({m.captured(1), title, QStringLiteral("<h1>%1</h1>\n").arg(title.toHtmlEscaped())});
            FTopic = &File.Topics.back();
            continue;
        }
        if (line.isEmpty()) {
            if (FTopic) EndBlock();
            continue;
        }
        if (!FTopic) {
            ok = Fail(QStringLiteral("text before the first topic"));
            continue;
        }
        if (line.startsWith(QStringLiteral("== "))) {
            EndBlock();
            QString html;
            ok = Inline(line.mid(3).trimmed(), html);
            FTopic->Html += QStringLiteral("<h2>") + html + QStringLiteral("</h2>\n");
        } else if (line.startsWith(u'|')) {
            // One space after the bar is dropped and any more are kept as indentation; a bar alone
            // gives an empty line.
            ok = StartBlock(bkPre, line.mid(line.startsWith(QStringLiteral("| ")) ? 2 : 1));
        } else if (line.startsWith(QStringLiteral("- "))) {
            ok = StartBlock(bkBullets, line.mid(2).trimmed());
        } else if (auto m = numbered.match(line); m.hasMatch()) {
            // The written number is thrown away and the list counts for itself, so items written
            // 1., 1., 1. show as 1, 2, 3.
            ok = StartBlock(bkNumbers, m.captured(1));
        } else if (FInItem) {
            ok = Continue(line.trimmed());
        } else {
            ok = StartBlock(bkParagraph, line.trimmed());
        }
    }
    // The file may end without a blank line; the last paragraph or list would otherwise be lost.
    if (ok && FTopic) EndBlock();
    // A line break after a topic's last </pre> would show as a space.
    for (THelpTopic& topic : File.Topics) topic.Html = topic.Html.trimmed();
    if (ok && File.Topics.empty()) {
        FLine = int(lines.size());
        ok = Fail(QStringLiteral("no topic"));
    }
    // Links are checked last, so that a topic can link to one further down. The error names the
    // line of the link, not the end of the file.
    for (const TLink& link : FLinks) {
        if (!ok) break;
        if (File.Find(link.Context) < 0) {
            FLine = link.Line;
            ok = Fail(QStringLiteral("a link to '%1', which is no topic of the file").arg(link.Context));
        }
    }
    if (!ok) Error = FError;
    return ok;
}

// ---- where the file is ------------------------------------------------------------

// The current directory is never asked: an analysis moves it around.
std::vector<QString> HelpFolders() {
    // In order of preference: OpenHelpFile takes the first folder that has the file, and shows
    // this list to the user when none does.
    std::vector<QString> folders;
    QString programDir = QCoreApplication::applicationDirPath();
    folders.push_back(programDir);
#ifdef QUORBIT_DATADIR_FROM_BINDIR
    // An installed copy finds its data folder from where it was installed,
    // whatever prefix it was given.
    folders.push_back(QDir::cleanPath(programDir + u'/' + QStringLiteral(QUORBIT_DATADIR_FROM_BINDIR)));
#endif
#ifdef QUORBIT_DATADIR
    folders.push_back(QDir::cleanPath(QStringLiteral(QUORBIT_DATADIR)));
#endif
    // Two settings can lead to the same folder; it is kept once, at its first place.
    std::vector<QString> unique;
    for (const QString& f : folders)
        if (std::find(unique.begin(), unique.end(), f) == unique.end()) unique.push_back(f);
    return unique;
}

// ---- the window ---------------------------------------------------------------------

// Nothing outside the topics' own text is ever loaded.
class QHelpBrowser : public QTextBrowser {
public:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The help window is in one of two states: a file is open and FCurrent is the topic shown, or
// FFile is empty and a problem page may be showing. FHistory holds indexes of the open file, so
// whatever changes the file must clear it.
class QHelpWindow : public QWidget {
public:
    QHelpWindow() {
        setObjectName(QStringLiteral("QuorbitHelpWindow"));
        setWindowFlag(Qt::Window);
        // Closing only hides the window, so it comes back with its file, history and place.
        setAttribute(Qt::WA_DeleteOnClose, false);
        FContentsButton = new QPushButton(QStringLiteral("&Contents"), this);
        FBackButton = new QPushButton(QStringLiteral("&Back"), this);
        FBrowser = new QHelpBrowser;
        FBrowser->setParent(this);
        // The browser follows no link by itself; anchorClicked still comes, and FollowLink
        // decides.
        FBrowser->setOpenLinks(false);
        FBrowser->setOpenExternalLinks(false);
        FBrowser->setReadOnly(true);
        // Must be set before the first setHtml, as a default style sheet applies only to HTML set
        // after it.
        FBrowser->document()->setDefaultStyleSheet(
            QStringLiteral("h1 { color: #000080; } h2 { color: #000080; } pre { background-color: #f4f4f4; }"));
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(FContentsButton);
        buttons->addWidget(FBackButton);
        buttons->addStretch(1);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(buttons);
        layout->addWidget(FBrowser, 1);
        resize(600, 520);
        QObject::connect(FBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { FollowLink(url); });
        QObject::connect(FContentsButton, &QPushButton::clicked, this, [this] { ShowTopic(0, true); });
        QObject::connect(FBackButton, &QPushButton::clicked, this, [this] { GoBack(); });
        UpdateButtons();
    }

    const std::optional<THelpFile>& File() const { return FFile; }

    // Takes over a parsed file, which has at least one topic. FCurrent is reset first so that no
    // index of the former file gets into the history.
    void Open(THelpFile File) {
        FFile = std::move(File);
        FHistory.clear();
        FCurrent = -1;
        ShowTopic(0, false);
    }

    // Replaces the open file with a page of plain text, all of it escaped here. With FFile empty,
    // later macros and links lead nowhere until a file is opened.
    void ShowProblem(const QString& Heading, const QString& Text, const std::vector<QString>& Items) {
        FFile.reset();
        FHistory.clear();
        FCurrent = -1;
        QString html = QStringLiteral("<h1>%1</h1>\n<p>%2</p>\n").arg(Heading.toHtmlEscaped(), Text.toHtmlEscaped());
        if (!Items.empty()) {
            html += QStringLiteral("<ul>\n");
            for (const QString& item : Items) html += QStringLiteral("<li>%1</li>\n").arg(item.toHtmlEscaped());
            html += QStringLiteral("</ul>\n");
        }
        FBrowser->setHtml(html);
        setWindowTitle(QStringLiteral("Help"));
        UpdateButtons();
    }

    // An index out of range, or no open file, leaves the window as it is. With Remember, the topic
    // being left goes into the history, unless it is the same one.
    void ShowTopic(int Index, bool Remember) {
        if (!FFile || Index < 0 || Index >= int(FFile->Topics.size())) return;
        if (Remember && FCurrent >= 0 && FCurrent != Index) FHistory.push_back(FCurrent);
        FCurrent = Index;
        const THelpTopic& topic = FFile->Topics[std::size_t(Index)];
        FBrowser->setHtml(topic.Html);
        setWindowTitle(topic.Title + QStringLiteral(" - ") + FFile->Title);
        UpdateButtons();
    }

    // Brings the window to the front. Only the first call places it, 40 pixels right of and below
    // a visible owner's corner; later calls keep the place the user gave it.
    void Present(TForm* Owner) {
        if (!FPlaced) {
            FPlaced = true;
            if (Owner && Owner->Widget()->isVisible())
                move(Owner->Widget()->frameGeometry().topLeft() + QPoint(40, 40));
        }
        show();
        // A help window opened from a modal window must not be held by it.
        QWidget* modal = QApplication::activeModalWidget();
        // The native window handle is there only once the window has been shown, so this follows
        // show(). Qt does not block a window whose transient parent is the modal one.
        if (modal && modal != this && windowHandle() && modal->windowHandle()) {
            windowHandle()->setTransientParent(modal->windowHandle());
            if (FModalOwner != modal) {
                // One modal window is watched at a time; the former one must not go on reporting
                // here.
                if (FModalOwner) FModalOwner->removeEventFilter(this);
                FModalOwner = modal;
                modal->installEventFilter(this);
            }
        }
        raise();
        activateWindow();
    }

protected:
    // When the watched modal window hides, the help window is cut loose from it and lives on by
    // itself. The event still goes on to its own target.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == FModalOwner && Event->type() == QEvent::Hide) {
            FModalOwner->removeEventFilter(this);
            FModalOwner = nullptr;
            if (windowHandle()) windowHandle()->setTransientParent(nullptr);
        }
        return QWidget::eventFilter(Watched, Event);
    }

    void keyPressEvent(QKeyEvent* Event) override {
        if (Event->key() == Qt::Key_Escape) {
            close();
        } else if (Event->key() == Qt::Key_Left && (Event->modifiers() & Qt::AltModifier)) {
            GoBack();
        } else {
            QWidget::keyPressEvent(Event);
        }
    }

private:
    // A link arrives as topic:Contents, with the scheme "topic" and the context string as its
    // path.
    void FollowLink(const QUrl& Url) {
        // Only a link to a topic of the open file leads anywhere.
        if (!FFile || Url.scheme() != QStringLiteral("topic")) return;
        int index = FFile->Find(Url.path());
        if (index >= 0) ShowTopic(index, true);
    }

    // After topics 0, 2 and 5 the history is 0, 2; going back shows 2 and leaves 0. Remember is
    // false, or the topic being left would be pushed and Back would swing between two topics.
    void GoBack() {
        if (FHistory.empty()) return;
        int index = FHistory.back();
        FHistory.pop_back();
        ShowTopic(index, false);
    }

    void UpdateButtons() {
        FContentsButton->setEnabled(FFile.has_value());
        FBackButton->setEnabled(!FHistory.empty());
    }

    QPushButton* FContentsButton;
    QPushButton* FBackButton;
    QHelpBrowser* FBrowser;
    std::optional<THelpFile> FFile;
    std::vector<int> FHistory;
    int FCurrent = -1;
    bool FPlaced = false;
    QPointer<QWidget> FModalOwner;
};

// One window for the life of the Qt application. It goes before the
// application does, while widgets can still be destroyed.
QPointer<QHelpWindow> theWindow;

// The QPointer is null when the window is already gone, and deleting null does nothing.
void DeleteHelpWindow() {
    delete theWindow.data();
}

// Makes the window on first use, and again if it has been deleted. Needs a living QApplication,
// which HelpEngineRequest checks.
QHelpWindow& HelpWindow() {
    if (!theWindow) {
        theWindow = new QHelpWindow;
        qAddPostRoutine(DeleteHelpWindow);
    }
    return *theWindow;
}

// Reads File; false with the window telling why when it cannot.
bool OpenHelpFile(const std::string& File, QHelpWindow& Window) {
    QString name = ToQString(File);
    std::vector<QString> tried;
    QString path;
    if (!name.isEmpty()) {
        if (QFileInfo(name).isAbsolute()) {
            tried.push_back(QFileInfo(name).absolutePath());
            if (QFileInfo(name).isFile()) path = name;
        } else {
            for (const QString& folder : HelpFolders()) {
                tried.push_back(folder);
                QString candidate = folder + u'/' + name;
                if (QFileInfo(candidate).isFile()) {
                    path = candidate;
                    break;
                }
            }
        }
    }
    QString shownName = QFileInfo(name).fileName();
    if (path.isEmpty()) {
        Window.ShowProblem(
            QStringLiteral("Help is not available"),
            QStringLiteral("The help file \"%1\" could not be found. It was looked for in:").arg(shownName), tried);
        return false;
    }
    QFile file(path);
    // The size is tested before anything is read, so an oversized file does not get into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxHelpFileSize) {
        Window.ShowProblem(QStringLiteral("Help is not available"),
                           QStringLiteral("The help file %1 could not be read.").arg(QDir::toNativeSeparators(path)),
                           {});
        return false;
    }
    QByteArray bytes = file.readAll();
    THelpFile help;
    // Kept as asked for, not as found, because RunMacro compares it with the name in the request.
    help.Name = name;
    help.Path = path;
    QString error;
    if (!THelpParser().Parse(QString::fromUtf8(bytes), help, error)) {
        Window.ShowProblem(
            QStringLiteral("Help is not available"),
            QStringLiteral("The help file %1 is damaged (%2).").arg(QDir::toNativeSeparators(path), error), {});
        return false;
    }
    Window.Open(std::move(help));
    return true;
}

// Splits a macro of the form Name("arg", "arg", ...); false when it has
// another form.
bool SplitMacro(const QString& Text, QString& Name, QStringList& Args) {
    qsizetype i = 0, n = Text.size();
    auto skip = [&] {
        while (i < n && Text[i].isSpace()) ++i;
    };
    skip();
    qsizetype start = i;
    while (i < n && (Text[i].isLetterOrNumber() || Text[i] == u'_')) ++i;
    Name = Text.mid(start, i - start);
    skip();
    if (Name.isEmpty() || i >= n || Text[i] != u'(') return false;
    ++i;
    skip();
    if (i < n && Text[i] == u')') {
        ++i;
    } else {
        for (;;) {
            skip();
            if (i >= n || (Text[i] != u'"' && Text[i] != u'`')) return false;
            // An argument opened with a backquote is closed by an apostrophe, one opened with a
            // double quote by another.
            QChar close = Text[i] == u'`' ? u'\'' : u'"';
            ++i;
            QString arg;
            while (i < n && Text[i] != close) {
                // A backslash makes the next character plain, so an argument can hold its own
                // closing quote.
                if (Text[i] == u'\\' && i + 1 < n) ++i;
                arg += Text[i++];
            }
            if (i >= n) return false;
            ++i;
            Args.push_back(arg);
            skip();
            if (i < n && Text[i] == u',') {
                ++i;
                continue;
            }
            if (i < n && Text[i] == u')') {
                ++i;
                break;
            }
            return false;
        }
    }
    skip();
    // Anything but spaces after the closing bracket is refused, a second macro included.
    return i == n;
}

// Knows one macro, JumpID with two arguments. All tests come before ShowTopic, so a refused macro
// returns 0 and leaves the window unchanged.
int RunMacro(const std::string& File, const std::string& Macro, QHelpWindow& Window) {
    const auto& open = Window.File();
    // The name must be exactly the one the file was opened with, case included.
    if (!open || open->Name != ToQString(File)) return 0;
    QString name;
    QStringList args;
    if (!SplitMacro(ToQString(Macro), name, args)) return 0;
    if (name.compare(QStringLiteral("JumpID"), Qt::CaseInsensitive) != 0 || args.size() != 2) return 0;
    // An empty first argument names the file that is open.
    if (!args[0].isEmpty() &&
        QFileInfo(args[0]).fileName().compare(QFileInfo(open->Name).fileName(), Qt::CaseInsensitive) != 0)
        return 0;
    int index = open->Find(args[1]);
    if (index < 0) return 0;
    Window.ShowTopic(index, true);
    return 1;
}

}  // namespace

int HelpEngineRequest(TForm* Window, const std::string& File, int Command, const std::string& Data) {
    // No widget can be made without the Qt application.
    if (!QApplication::instance()) return 0;
    QHelpWindow& window = HelpWindow();
    switch (Command) {
        case TApplication::HELP_CONTENTS: {
            bool opened = OpenHelpFile(File, window);
            // Shown even when opening failed, since the window then tells the user why; the caller
            // still gets 0.
            window.Present(Window);
            return opened ? 1 : 0;
        }
        case TApplication::HELP_COMMAND: {
            int result = RunMacro(File, Data, window);
            // A refused macro does not bring up the window.
            if (result) window.Present(Window);
            return result;
        }
        default:
            return 0;
    }
}
