// Windows, the application object, the screen cursor, message boxes and the
// one dispatch through which every call from Qt reaches a handler.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/Help.h"

class QWidget;

enum TCloseAction { caNone = 0, caHide = 1, caFree = 2, caMinimize = 3 };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

enum TPosition { poDesigned, poScreenCenter };

class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    TNotifyEvent OnCreate;
    // Asked first when the window is to close; CanClose false keeps it open.
    std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
    TCloseEvent OnClose;

    // Outer size of the window, frame included, once it is shown.
    void SetOuterSize(int Width, int Height);
    void SetClientSize(int Width, int Height);
    void SetPosition(TPosition Value) { FPosition = Value; }
    void SetIcon(const TGlyphData& Icon);
    void SetDialogFrame(bool Value);

    void Show();
    void Hide();
    // Asks the window to close: raises OnClose with caHide; any action but
    // caNone closes it (for a modal window: ends the modal state).
    void Close();
    // Shows the window modally: no other window of the application takes input
    // meanwhile; events go on being dispatched. Returns the modal result: the
    // ModalResult of the button that ended it, mrCancel when the window was
    // closed another way (its close box, Alt+F4, Close).
    int ShowModal();
    bool Modal() const { return FModal; }
    int ModalResult = mrNone;

    // The buttons that Enter and Escape click (while enabled).
    TButton* DefaultButton = nullptr;
    TButton* CancelButton = nullptr;

    // Raised by Application::CreateForm once the window and its controls exist.
    void DoCreate();
    // The frame's close box and Alt+F4 arrive here.
    bool HandleCloseRequest();
    // A key the window itself takes (Alt+F4, Escape, Enter); Modifiers are
    // Qt's keyboard modifiers.
    bool HandleKey(int Key, int Modifiers = 0);
    // Sizes and centres the window again when the window manager's frame
    // has become known since it was last placed.
    void FrameMayHaveChanged();
    // The frame's width at the left, top, right and bottom, as known now.
    std::array<int, 4> FrameExtents() const;
    bool Closed() const { return FClosed; }

    // Makes a control of this window; the window owns it.
    template <class T, class... A>
    T* Make(A&&... Args) {
        auto control = std::make_unique<T>(std::forward<A>(Args)...);
        T* result = control.get();
        FComponents.push_back(std::move(control));
        return result;
    }

protected:
    void ApplyCaption() override;

private:
    bool FDialogFrame = false;
    std::vector<std::unique_ptr<TControl>> FComponents;
    void PlaceOnScreen();
    TPosition FPosition = poDesigned;
    int FOuterW = 0, FOuterH = 0;
    bool FShownOnce = false;
    bool FFramePlaced = false;
    std::array<int, 4> FPlacedFrame{};
    bool FModal = false;
    bool FClosed = false;
    class QEventLoop* FModalLoop = nullptr;
};

// A message box to be shown, as the seam gives it to a test.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
struct TMessageRecord {
    std::string Caption;
    std::string Text;
    TMsgDlgType Type;
};

// The clock of ProcessMessages' interval: the system's coarse monotonic
// clock, which ticks a few milliseconds apart.
struct TDispatchClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<TDispatchClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // Prepares the application object (creates the Qt application when none
    // exists yet).
    void Initialize(int& Argc, char** Argv);
    // Destroys the windows and the Qt application the object made.
    void Finalize();
    std::string Title;
    std::string HelpFile;
    // The decimal separator of number texts (the size number format, the
    // drive box's sizes): DecimalSeparatorFor the system locale's, read by
    // Initialize and again whenever the system announces a change of its
    // regional settings; "." until Initialize. Set, it holds until the next
    // read.
    char DecimalSeparator() const { return FDecimalSeparator; }
    void SetDecimalSeparator(char Value) { FDecimalSeparator = Value; }

    // Builds a window of class T, raises its OnCreate; the first window made
    // becomes the main window. The application owns the window.
    template <class T>
    void CreateForm(T*& Reference) {
        auto form = std::make_unique<T>();
        Reference = form.get();
        AddForm(std::move(form));
        Reference->DoCreate();
    }
    TForm* MainForm() const { return FMainForm; }
    // The windows made by CreateForm, in the order they were made.
    int FormCount() const { return int(FForms.size()); }
    TForm* Forms(int Index) const { return FForms.at(std::size_t(Index)).get(); }

    // Shows the main window and dispatches events until it has been closed.
    void Run();
    // The place where a run meets the window. Called once per directory of
    // an analysis, so it dispatches only when some milliseconds have passed
    // since the last dispatch (or a test's hook is set) and otherwise returns
    // after a clock read. A dispatch is DispatchMessages.
    void ProcessMessages();
    // One dispatch: the captions set since the last one are put on the
    // window, the test's hook runs as a handler (when Hook), then the queued
    // events are handled: all of them, or (UserInput false) all but the
    // user's input, which stays queued. A disk wait dispatches this way too,
    // without the hook.
    void DispatchMessages(bool UserInput, bool Hook = true);
    // The error report: a modal box titled with the application title, the
    // error's message and a full stop, the stop icon and one OK button.
    void ShowException(const std::exception& E);
    // A modal message box (MessageDlg).
    void MessageBox(const TMessageRecord& Message);
    // The help request: the contents of HelpFile (HELP_CONTENTS, 0), then,
    // only when the engine took that, the macro JumpID("","Topic")
    // (HELP_COMMAND, made by MakeJumpId). Both name the main window.
    bool HelpJump(const std::string& Topic);
    // The engine's commands (platform/Help.h), named as the application's.
    using enum THelpCommand;
    // The help engine: takes a window, a help file name, a command and its
    // datum (0 for the contents, the macro text for a command); non-zero when
    // it accepted the request. Tests replace it to record the requests.
    std::function<int(TForm* Window, const std::string& File, int Command, const std::string& Data)> HelpEngine;
    bool Terminated() const { return FTerminated; }
    void Terminate();
    // Runs Call (through the dispatch) once control is back in the event
    // loop: after the handler that posted it, and never inside a dispatch
    // that holds the user's input back (a handler's wait for the disk),
    // where it would run in the middle of that handler.
    void Post(std::function<void()> Call);
    // Runs Work, a computation that touches nothing the window's events may
    // change, on a thread of its own, and meanwhile dispatches every
    // DispatchInterval as a handler's wait for the disk does: the window is
    // drawn and takes the window manager's events, the user's input stays
    // queued, and a close of a form asked for meanwhile (which would dispose
    // of what Work reads) is made once the handler has returned. Returns
    // once Work has; an exception of Work's is raised here. Where no thread
    // can be started, Work runs here.
    void WorkAside(const std::function<void()>& Work);
    bool WorkingAside() const { return FWorkingAside > 0; }
    // The stack of every thread the program starts after Initialize.
    static constexpr std::size_t ThreadStackSize = 1 << 20;
    // The heap's arenas where address space is limited (the heap's default,
    // eight for each core, otherwise).
    static constexpr int MallocArenas = 2;

    // Test seams. MessageHook: every message box and error report is handed
    // here instead of being shown. ProcessMessagesHook: runs as a handler at
    // every dispatch of ProcessMessages, which then dispatches at every call.
    std::function<void(const TMessageRecord&)> MessageHook;
    std::function<void()> ProcessMessagesHook;
    // For a harness that only looks (it times the calls): runs at every call
    // of ProcessMessages, changes nothing, and counts as no handler run.
    std::function<void()> ProcessMessagesObserver;
    // The same, at every dispatch (DispatchMessages), a disk wait's included.
    std::function<void()> DispatchObserver;
    std::chrono::microseconds DispatchInterval{10000};
    std::uint64_t ProcessMessagesCalls = 0;
    // How many handlers have run in which the disk may have changed in the
    // program's sight: one that waited (for a box the user closes, for a
    // disk) for HandlerWaited or longer, and every run of the test's hook,
    // which stands for the user changing the disk. An analysis looks at the
    // disk again after one. (A handler that returns at once lets nothing
    // change that could not as well have changed between two dispatches.)
    std::uint64_t HandlerRuns = 0;
    static constexpr std::chrono::milliseconds HandlerWaited{50};

private:
    // The toolkit's application; where no display can be opened, a line
    // that says so and the end of the process with status 1.
    void MakeApplication(int& Argc, char** Argv);
    void AddForm(std::unique_ptr<TForm> Form);
    std::vector<std::unique_ptr<TForm>> FForms;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    char FDecimalSeparator = '.';
    // Dispatches under way that hold the user's input back.
    int FInputHeld = 0;
    int FWorkingAside = 0;
    TDispatchClock::time_point FLastDispatch{};
    std::unique_ptr<class QApplication> FOwnApp;
};

extern TApplication* Application;

enum TCursor { crDefault = 0, crHourGlass = -11 };

class TScreen : public TObject {
public:
    TCursor Cursor() const { return FCursor; }
    // The hourglass shows over every window of the application at once; the
    // default cursor gives every window its own cursor back.
    void SetCursor(TCursor Value);
    // Pixels per inch of the screen.
    int PixelsPerInch() const;

private:
    TCursor FCursor = crDefault;
};

extern TScreen* Screen;

// Queues a click of the left mouse button on the centre of Control, as the
// window system queues the user's click: it reaches the control through the
// next dispatch of events, only if the control is then enabled and shown.
void QueueClick(TControl* Control);

// How a handler counts in TApplication::HandlerRuns: when it waited; always
// (the test's hook); never (the program's own bookkeeping, such as a disk
// call's late answer, which waits for nothing).
enum class TCounted { IfItWaited, Always, Never };

// Runs a handler; an error that leaves it is shown by the error report.
void Dispatch(const std::function<void()>& Handler, TCounted Counted = TCounted::IfItWaited);

// A modal warning box: caption "Warning", the warning icon, one OK button.
void MessageDlg(const std::string& Text, TMsgDlgType Type);

// The decimal separator for the system locale's separator text (UTF-8): its
// first character when that is a printable ASCII character, "." otherwise
// (none, or one the texts cannot hold in one byte).
char DecimalSeparatorFor(const std::string& LocalePoint);
