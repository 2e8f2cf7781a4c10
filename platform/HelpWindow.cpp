/*
 * Shows one help file's topics, or a problem page, in a text browser with Contents and Back
 * buttons. Links, buttons and Alt+Left all end in ShowTopic, which sets the current topic and
 * feeds the history that GoBack takes from. The file, the history and the current index change
 * together, because the indexes mean something only within the open file. Present places and
 * raises the window, and ties it to a modal window while that one is up.
 */
#include "platform/HelpWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/Forms.h"

namespace {

// Nothing outside the topics' own text is ever loaded.
class QHelpBrowser : public QTextBrowser {
public:
    // An empty result for every request keeps the browser from fetching images or style sheets
    // that a page might name.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

QHelpWindow::QHelpWindow() {
    setObjectName(QStringLiteral("QuorbitHelpWindow"));
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose, false);
    FContentsButton = new QPushButton(QStringLiteral("&Contents"), this);
    FBackButton = new QPushButton(QStringLiteral("&Back"), this);
    FBrowser = new QHelpBrowser;
    FBrowser->setParent(this);
    // With this off the browser does not navigate by itself; a click only emits anchorClicked,
    // which FollowLink handles.
    FBrowser->setOpenLinks(false);
    FBrowser->setOpenExternalLinks(false);
    FBrowser->setReadOnly(true);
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

// Old history entries are indexes into the previous file, so they go before the first topic is
// shown. That topic is not remembered, and Back starts out disabled.
void QHelpWindow::Open(const QString& Name, THelpFile File) {
    FFileName = Name;
    FFile = std::move(File);
    FHistory.clear();
    FCurrent = -1;
    ShowTopic(0, false);
}

// With no file open, ShowTopic and FollowLink do nothing and Contents is disabled, so the page
// stays until the next Open.
void QHelpWindow::ShowProblem(const QString& Heading, const QString& Text, const std::vector<QString>& Items) {
    FFileName.clear();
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

void QHelpWindow::ShowTopic(int Index, bool Remember) {
    if (!FFile || Index < 0 || Index >= int(FFile->Topics.size())) return;
    // Going from topic 0 to 2 and then 1 leaves the history as 0, 2, and Back returns to 2.
    // Showing the current topic again adds no entry.
    if (Remember && FCurrent >= 0 && FCurrent != Index) FHistory.push_back(FCurrent);
    FCurrent = Index;
    const THelpTopic& topic = FFile->Topics[std::size_t(Index)];
    FBrowser->setHtml(topic.Html);
    setWindowTitle(topic.Title + QStringLiteral(" - ") + FFile->Title);
    UpdateButtons();
}

void QHelpWindow::Present(TForm* Owner) {
    // Placed beside the owner at the first call only; later calls leave the window where the user
    // put it.
    if (!FPlaced) {
        FPlaced = true;
        if (Owner && Owner->Widget()->isVisible()) move(Owner->Widget()->frameGeometry().topLeft() + QPoint(40, 40));
    }
    // Comes before the modal handling because windowHandle() is null until the widget has a native
    // window.
    show();
    // A help window opened from a modal window must not be held by it.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this && windowHandle() && modal->windowHandle()) {
        windowHandle()->setTransientParent(modal->windowHandle());
        if (FModalOwner != modal) {
            // Only one modal window is watched at a time, so the filter leaves the old one before
            // it joins the new.
            if (FModalOwner) FModalOwner->removeEventFilter(this);
            FModalOwner = modal;
            modal->installEventFilter(this);
        }
    }
    raise();
    activateWindow();
}

bool QHelpWindow::eventFilter(QObject* Watched, QEvent* Event) {
    // The tie lasts until the modal window hides. The event is passed on, not consumed.
    if (Watched == FModalOwner && Event->type() == QEvent::Hide) {
        FModalOwner->removeEventFilter(this);
        FModalOwner = nullptr;
        if (windowHandle()) windowHandle()->setTransientParent(nullptr);
    }
    return QWidget::eventFilter(Watched, Event);
}

void QHelpWindow::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape) {
        close();
    } else if (Event->key() == Qt::Key_Left && (Event->modifiers() & Qt::AltModifier)) {
        GoBack();
    } else {
        QWidget::keyPressEvent(Event);
    }
}

void QHelpWindow::FollowLink(const QUrl& Url) {
    // Only a link to a topic of the open file leads anywhere.
    if (!FFile || Url.scheme() != QStringLiteral("topic")) return;
    // For "topic:Intro" the path is "Intro", which Find matches whatever the case of its letters.
    const int index = FFile->Find(Url.path());
    if (index >= 0) ShowTopic(index, true);
}

void QHelpWindow::GoBack() {
    if (FHistory.empty()) return;
    const int index = FHistory.back();
    // Popped before ShowTopic, whose UpdateButtons call must see the shortened history to disable
    // Back after the last entry.
    FHistory.pop_back();
    ShowTopic(index, false);
}

void QHelpWindow::UpdateButtons() {
    FContentsButton->setEnabled(FFile.has_value());
    FBackButton->setEnabled(!FHistory.empty());
}
