#include "platform/Help.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "platform/HelpFiles.h"
#include "platform/HelpFormat.h"
#include "platform/HelpMacro.h"
#include "platform/HelpWindow.h"
#include "platform/QtSupport.h"

namespace {

// The engine's one window. A widget has to go while the Qt application is
// still there, so the application's end deletes it.
QHelpWindow& HelpWindow() {
    static QPointer<QHelpWindow> window;
    if (!window) {
        window = new QHelpWindow;
        qAddPostRoutine([] { delete window.data(); });
    }
    return *window;
}

// Opens File in Window; false with the window telling why when it cannot.
bool OpenHelpFile(const std::string& File, QHelpWindow& Window) {
    const QString name = ToQString(File);
    const QString unavailable = QStringLiteral("Help is not available");
    const THelpLookup found = FindHelpFile(name, HelpFolders());
    if (found.Path.isEmpty()) {
        Window.ShowProblem(unavailable,
                           QStringLiteral("The help file \"%1\" could not be found. It was looked for in:")
                               .arg(QFileInfo(name).fileName()),
                           found.Tried);
        return false;
    }
    const QString shownPath = QDir::toNativeSeparators(found.Path);
    QString text;
    if (!ReadHelpText(found.Path, text)) {
        Window.ShowProblem(unavailable, QStringLiteral("The help file %1 could not be read.").arg(shownPath), {});
        return false;
    }
    THelpFile help;
    QString error;
    if (!ParseHelpFile(text, help, error)) {
        Window.ShowProblem(unavailable, QStringLiteral("The help file %1 is damaged (%2).").arg(shownPath, error), {});
        return false;
    }
    Window.Open(name, std::move(help));
    return true;
}

// Runs Macro in File, the file open in Window; 0 when it does not run.
int RunMacro(const std::string& File, const std::string& Macro, QHelpWindow& Window) {
    const auto& open = Window.File();
    if (!open || Window.FileName() != ToQString(File)) return 0;
    const std::optional<TJumpId> jump = ReadJumpId(ToQString(Macro));
    if (!jump) return 0;
    // An empty file name names the file that is open.
    if (!jump->File.isEmpty() &&
        QFileInfo(jump->File).fileName().compare(QFileInfo(Window.FileName()).fileName(), Qt::CaseInsensitive) != 0)
        return 0;
    const int index = open->Find(jump->Context);
    if (index < 0) return 0;
    Window.ShowTopic(index, true);
    return 1;
}

}  // namespace

int HelpEngineRequest(TForm* Window, const std::string& File, int Command, const std::string& Data) {
    if (!QApplication::instance()) return 0;
    QHelpWindow& window = HelpWindow();
    switch (Command) {
        case HELP_CONTENTS: {
            const bool opened = OpenHelpFile(File, window);
            window.Present(Window);
            return opened ? 1 : 0;
        }
        case HELP_COMMAND: {
            const int result = RunMacro(File, Data, window);
            if (result) window.Present(Window);
            return result;
        }
        default:
            return 0;
    }
}
