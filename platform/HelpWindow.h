// The help window: the topics of one help file, or why there is none, with a
// Contents and a Back button. The help engine (platform/Help) makes the one
// there is.
//
// Links lead only to topics of the open file (a link is "topic:Context"), and
// nothing outside a topic's own text is ever loaded. Escape closes the window
// and Alt+Left goes back.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "platform/HelpFormat.h"

class QPushButton;
class QTextBrowser;
class QUrl;
class TForm;

class QHelpWindow : public QWidget {
public:
    QHelpWindow();

    // The file that is open, by the name it was opened with; none while the
    // window says why there is none.
    const std::optional<THelpFile>& File() const { return FFile; }
    const QString& FileName() const { return FFileName; }

    // Opens File, asked for as Name, at its contents topic, with no way back.
    void Open(const QString& Name, THelpFile File);
    // Closes the open file, if any, and shows Heading, Text and a list of
    // Items (none, no list) instead, titled "Help".
    void ShowProblem(const QString& Heading, const QString& Text, const std::vector<QString>& Items);
    // Shows topic Index of the open file; Remember: the topic shown until
    // now is where Back leads. An index of no topic changes nothing.
    void ShowTopic(int Index, bool Remember);
    // Shows the window above the others, at first beside Owner (when it is
    // shown); a modal window that is up does not hold it.
    void Present(TForm* Owner);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void FollowLink(const QUrl& Url);
    void GoBack();
    void UpdateButtons();

    QPushButton* FContentsButton;
    QPushButton* FBackButton;
    QTextBrowser* FBrowser;
    QString FFileName;
    std::optional<THelpFile> FFile;
    std::vector<int> FHistory;
    int FCurrent = -1;
    bool FPlaced = false;
    QPointer<QWidget> FModalOwner;
};
