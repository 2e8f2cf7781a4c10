#include "platform/Forms.h"

#include "platform/Accessible.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/DiskCalls.h"
#include "platform/Help.h"
#include "platform/HelpMacro.h"
#include "platform/QtSupport.h"
#include "platform/SysUtils.h"

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
TApplication theApplication;
TScreen theScreen;

struct TGlobals {
    TGlobals() {
        Application = &theApplication;
        Screen = &theScreen;
    }
} globals;

// The top-level widget of a form: hands close requests and keys to the form.
class QFormWidget : public QWidget {
public:
    explicit QFormWidget(TForm* Owner) : FOwner(Owner) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        if (FOwner->HandleCloseRequest())
            e->accept();
        else
            e->ignore();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!FOwner->HandleKey(e->key(), int(e->modifiers()))) QWidget::keyPressEvent(e);
    }
    bool event(QEvent* e) override {
        bool result = QWidget::event(e);
        // The window manager tells of its frame some time after the window
        // is shown, with a move or a resize, or only when asked.
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::WindowActivate)
            FOwner->FrameMayHaveChanged();
        return result;
    }

private:
    TForm* FOwner;
};

char SystemDecimalSeparator() {
    return DecimalSeparatorFor(FromQString(QLocale::system().decimalPoint()));
}

// Reads the decimal separator again when the system's regional settings change.
class QLocaleWatch : public QObject {
public:
    explicit QLocaleWatch(TApplication& Owner) : FOwner(Owner) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::LocaleChange && o == qApp) FOwner.SetDecimalSeparator(SystemDecimalSeparator());
        return QObject::eventFilter(o, e);
    }

private:
    TApplication& FOwner;
};

// The one scheme the window is drawn in: the classic light system colours,
// whatever the desktop's palette. The window's own colours (white fields,
// navy labels, the units' colours) are fixed, and they pair with these; a
// dark desktop palette would put near-white text on the white fields and
// navy on dark grey.
QPalette ClassicPalette() {
    QPalette p;
    struct TRole {
        QPalette::ColorRole Role;
        QRgb Normal, Disabled;
    };
    // clang-format off: a role a line
    const TRole roles[] = {
        {QPalette::WindowText, 0xff000000, 0xffbebebe},    {QPalette::Button, 0xffefefef, 0xffefefef},
        {QPalette::Light, 0xffffffff, 0xffffffff},         {QPalette::Midlight, 0xffcacaca, 0xffcacaca},
        {QPalette::Dark, 0xff9f9f9f, 0xffbebebe},          {QPalette::Mid, 0xffb8b8b8, 0xffb8b8b8},
        {QPalette::Text, 0xff000000, 0xffbebebe},          {QPalette::BrightText, 0xffffffff, 0xffffffff},
        {QPalette::ButtonText, 0xff000000, 0xffbebebe},    {QPalette::Base, 0xffffffff, 0xffefefef},
        {QPalette::Window, 0xffefefef, 0xffefefef},        {QPalette::Shadow, 0xff767676, 0xffb1b1b1},
        {QPalette::Highlight, 0xff308cc6, 0xff919191},     {QPalette::HighlightedText, 0xffffffff, 0xffffffff},
        {QPalette::Link, 0xff0000ff, 0xff0000ff},          {QPalette::LinkVisited, 0xffff00ff, 0xffff00ff},
        {QPalette::AlternateBase, 0xfff7f7f7, 0xfff7f7f7}, {QPalette::ToolTipBase, 0xffffffdc, 0xffffffdc},
        {QPalette::ToolTipText, 0xff000000, 0xff000000},   {QPalette::PlaceholderText, 0x80000000, 0x80000000},
    };
    // clang-format on
    for (const TRole& r : roles) {
        p.setColor(QPalette::Active, r.Role, QColor::fromRgba(r.Normal));
        p.setColor(QPalette::Inactive, r.Role, QColor::fromRgba(r.Normal));
        p.setColor(QPalette::Disabled, r.Role, QColor::fromRgba(r.Disabled));
    }
    return p;
}

// Keeps the scheme when the desktop's palette changes while the program
// runs (a switch to a dark theme).
class QPaletteWatch : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::ApplicationPaletteChange && o == qApp && QApplication::palette() != ClassicPalette())
            QApplication::setPalette(ClassicPalette());
        return QObject::eventFilter(o, e);
    }
};
}  // namespace

char DecimalSeparatorFor(const std::string& LocalePoint) {
    // The texts are bytes shown as UTF-8: a separator outside ASCII cannot be
    // one byte of them.
    if (LocalePoint.empty()) return '.';
    unsigned char c = static_cast<unsigned char>(LocalePoint[0]);
    return c > 0x20 && c < 0x7F ? char(c) : '.';
}

// ---- dispatch ----------------------------------------------------------------

TDispatchClock::time_point TDispatchClock::now() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return time_point(duration(std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec));
}

void Dispatch(const std::function<void()>& Handler, TCounted Counted) {
    const auto began = std::chrono::steady_clock::now();
    {
        // A handler's disk waits are bounded, also one that runs inside an
        // analysis's wait.
        THandlerWaits waits;
        try {
            Handler();
        } catch (const std::exception& e) {
            Application->ShowException(e);
        } catch (...) {
            Application->ShowException(Exception("Unknown error"));
        }
    }
    if (Counted == TCounted::Always ||
        (Counted == TCounted::IfItWaited && std::chrono::steady_clock::now() - began >= TApplication::HandlerWaited))
        ++Application->HandlerRuns;
    // Back to the window system, which may draw the window now.
    ShowPendingCaptions();
}

void QueueClick(TControl* Control) {
    QWidget* widget = Control->Widget();
    QWidget* top = widget->window();
    QPoint centre = widget->rect().center();
    QPointF local = widget->mapTo(top, centre), global = widget->mapToGlobal(centre);
    QObject* receiver = top->windowHandle() ? static_cast<QObject*>(top->windowHandle()) : top;
    QCoreApplication::postEvent(receiver, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                          Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(receiver, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                          Qt::NoButton, Qt::NoModifier));
}

// ---- TForm ------------------------------------------------------------------------

TForm::TForm() : TWinControl(nullptr, new QFormWidget(this)) {
    FWidget->setAttribute(Qt::WA_DeleteOnClose, false);
    SetAccessibleFormRole(FWidget, false);
    FFont = TFont{};
    FWidget->setFont(ToQFont(FFont));
}

TForm::~TForm() {
    // The controls first, then the widgets they stood for.
    FComponents.clear();
    delete FWidget;
}

void TForm::SetOuterSize(int Width, int Height) {
    FOuterW = Width;
    FOuterH = Height;
    FWidget->resize(Width, Height);
}

void TForm::SetClientSize(int Width, int Height) {
    FOuterW = FOuterH = 0;
    FWidget->resize(Width, Height);
}

void TForm::SetIcon(const TGlyphData& Icon) {
    FWidget->setWindowIcon(QIcon(QPixmap::fromImage(GlyphImage(Icon, 0))));
}

void TForm::SetDialogFrame(bool Value) {
    FDialogFrame = Value;
    SetAccessibleFormRole(FWidget, Value);
    if (Value) {
        FWidget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        FWidget->setFixedSize(FWidget->size());
    }
}

void TForm::ApplyCaption() {
    FWidget->setWindowTitle(ToQString(FCaption));
}

void TForm::PlaceOnScreen() {
    QScreen* screen = FWidget->screen() ? FWidget->screen() : QGuiApplication::primaryScreen();
    FPlacedFrame = FrameExtents();
    if (FOuterW > 0) {
        // The design gives the outer size: take the frame off the client area.
        const auto [left, top, right, bottom] = FPlacedFrame;
        int dw = left + right, dh = top + bottom;
        if (dw > 0 || dh > 0) FWidget->resize(FOuterW - dw, FOuterH - dh);
    }
    if (FPosition == poScreenCenter && screen) {
        QRect area = screen->availableGeometry();
        QSize outer = FWidget->frameGeometry().size();
        FWidget->move(area.center().x() - outer.width() / 2 + 1, area.center().y() - outer.height() / 2 + 1);
    }
}

void TForm::Show() {
    FClosed = false;
    bool first = !FShownOnce;
    if (first) {
        ApplyTabOrder();
        PlaceOnScreen();
    }
    // A box in a dialog frame belongs to the main window: the window manager
    // keeps it above that window and gives it no minimise or maximise box
    // (a minimised modal box would leave the main window dead).
    // (The window it was opened from, where the program has no main window.)
    TForm* main = Application ? Application->MainForm() : nullptr;
    QWidget* owner = main ? main->Widget() : QApplication::activeWindow();
    if (FDialogFrame && owner && owner != FWidget) {
        FWidget->winId();
        owner->winId();
        if (FWidget->windowHandle() && owner->windowHandle())
            FWidget->windowHandle()->setTransientParent(owner->windowHandle());
    }
    FWidget->show();
    if (first) {
        FShownOnce = true;
        PlaceOnScreen();
        // The frame is not known yet right after show(): look again until the
        // window manager has reported it, or for two seconds without one.
        auto* timer = new QTimer(FWidget);
        auto ticks = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, ticks] {
            FrameMayHaveChanged();
            if (FFramePlaced || ++*ticks >= 100) timer->deleteLater();
        });
        timer->start(20);
    }
    FWidget->raise();
    FWidget->activateWindow();
}

void TForm::FrameMayHaveChanged() {
    if (!FShownOnce || FFramePlaced || !FWidget->isVisible()) return;
    const std::array<int, 4> now = FrameExtents();
    if (now == FPlacedFrame) return;
    // Sized and centred once, when the frame is first known; afterwards the
    // window stays where the user puts it.
    PlaceOnScreen();
    FFramePlaced = now != std::array<int, 4>{0, 0, 0, 0};
}

std::array<int, 4> TForm::FrameExtents() const {
    QRect frame = FWidget->frameGeometry(), client = FWidget->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

void TForm::Hide() {
    FWidget->hide();
}

bool TForm::HandleCloseRequest() {
    if (FClosed || !FWidget->isVisible()) return true;
    if (Application->WorkingAside()) {
        // Work beside the window reads what the close would dispose of: the
        // close is asked for again after the handler that waits for it.
        Application->Post([this] { Close(); });
        return false;
    }
    TCloseAction action = caHide;
    bool failed = false;
    bool canClose = true;
    Dispatch([&] {
        if (OnCloseQuery) OnCloseQuery(this, canClose);
    });
    if (!canClose) return false;
    Dispatch([&] {
        try {
            if (OnClose) OnClose(this, action);
        } catch (...) {
            failed = true;
            throw;
        }
    });
    if (failed || action == caNone) return false;
    FClosed = true;
    if (FModalLoop) FModalLoop->quit();
    if (Application->MainForm() == this) Application->Terminate();
    return true;
}

void TForm::Close() {
    if (FWidget->isVisible())
        FWidget->close();
    else
        HandleCloseRequest();
}

bool TForm::HandleKey(int Key, int Modifiers) {
    if (Key == Qt::Key_F4 && (Modifiers & Qt::AltModifier)) {
        // Where no window manager takes Alt+F4, the window closes itself.
        Close();
        return true;
    }
    if (Key == Qt::Key_Escape && CancelButton && CancelButton->Enabled() && CancelButton->Widget()->isVisible()) {
        Dispatch([this] { CancelButton->Click(); });
        return true;
    }
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && DefaultButton && DefaultButton->Enabled()) {
        // Enter clicks the default button unless another button has the
        // focus; then that button is the one clicked.
        QWidget* focus = QApplication::focusWidget();
        if (auto* other = qobject_cast<QAbstractButton*>(focus); other && focus != DefaultButton->Widget()) {
            if (other->isEnabled()) other->click();
            return true;
        }
        Dispatch([this] { DefaultButton->Click(); });
        return true;
    }
    return false;
}

int TForm::ShowModal() {
    ModalResult = mrNone;
    TCursor previous = Screen->Cursor();
    Screen->SetCursor(crDefault);
    FModal = true;
    FWidget->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    FModalLoop = &loop;
    if (!FClosed) loop.exec();
    FModalLoop = nullptr;
    FModal = false;
    FWidget->hide();
    FWidget->setWindowModality(Qt::NonModal);
    Screen->SetCursor(previous);
    // Closed by its close box (or Alt+F4, or Close): as Cancel.
    if (ModalResult == mrNone) ModalResult = mrCancel;
    return ModalResult;
}

void TForm::DoCreate() {
    Dispatch([this] {
        if (OnCreate) OnCreate(this);
    });
}

// ---- TApplication -----------------------------------------------------------------

TApplication::TApplication() = default;
TApplication::~TApplication() {
    // At exit, after main has returned, Qt may already be torn down: what
    // Finalize did not destroy is left to the system.
    for (auto& form : FForms) (void)form.release();
    (void)FOwnApp.release();
}

void TApplication::Finalize() {
    FForms.clear();
    FMainForm = nullptr;
    FOwnApp.reset();
}

namespace {

// What the toolkit says while the application is made, kept until it is
// known whether the application could be made at all, then passed on to the
// handler that was installed before. Lives as long as the making; the
// toolkit's handler takes no datum, hence the one pointer to it.
class TMessagesWhileMaking {
public:
    TMessagesWhileMaking() : FOuter(qInstallMessageHandler(Keep)) { GMaking = this; }
    TMessagesWhileMaking(const TMessagesWhileMaking&) = delete;
    TMessagesWhileMaking& operator=(const TMessagesWhileMaking&) = delete;
    ~TMessagesWhileMaking() {
        qInstallMessageHandler(FOuter);
        GMaking = nullptr;
        const QMessageLogContext context;
        for (const auto& [type, message] : FMessages)
            if (FOuter)
                FOuter(type, context, message);
            else
                std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }

private:
    static void Keep(QtMsgType Type, const QMessageLogContext& Context, const QString& Message);
    static inline TMessagesWhileMaking* GMaking = nullptr;
    QtMessageHandler FOuter;
    std::vector<std::pair<QtMsgType, QString>> FMessages;
};

void TMessagesWhileMaking::Keep(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Type != QtFatalMsg) {
        GMaking->FMessages.emplace_back(Type, Message);
        return;
    }
    // The toolkit found no display to draw on and would end the process
    // with an abort (and a core file) after several lines about its
    // plugins: the program says it in one line instead, and ends with 1.
    (void)Context;
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "quorbit: no display could be opened (DISPLAY=%s); run it in a desktop session, or without one "
                 "as \"xvfb-run quorbit\"\n",
                 display && *display ? display : "not set");
    std::fflush(stderr);
    _exit(1);
}

}  // namespace

void TApplication::MakeApplication(int& Argc, char** Argv) {
    TMessagesWhileMaking messages;
    FOwnApp = std::make_unique<QApplication>(Argc, Argv);
}

void TApplication::Initialize(int& Argc, char** Argv) {
    // The program's threads (the disk's, the reader's, the window system's)
    // keep little on their stacks: a stack of a few megabytes each only
    // takes address space that a process held to a limit of it is short of.
    pthread_attr_t threads;
    if (pthread_attr_init(&threads) == 0) {
        if (pthread_attr_setstacksize(&threads, ThreadStackSize) == 0) pthread_setattr_default_np(&threads);
        pthread_attr_destroy(&threads);
    }
    // Likewise the heap, where address space is limited: a thread that
    // allocates gets an arena of its own, 64 MB of address space each, and
    // two arenas serve the reading threads, which allocate little. Without
    // a limit every thread keeps an arena of its own: one sharing the
    // window's thread's arena makes the window wait whenever the system,
    // short of memory, makes that thread wait inside the heap (on a tree of
    // millions, 370 ms without a dispatch).
    struct rlimit space;
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, MallocArenas);
    if (!QApplication::instance()) MakeApplication(Argc, Argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!HelpEngine) HelpEngine = &HelpEngineRequest;
    // The window goes on being drawn and answering while the GUI thread
    // waits for a disk.
    SetDiskWaitPump([](bool UserInput) { Application->DispatchMessages(UserInput, false); });
    SetDecimalSeparator(SystemDecimalSeparator());
    static QLocaleWatch watch(*this);
    qApp->installEventFilter(&watch);
    // One style and one palette for every desktop (see ClassicPalette).
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(ClassicPalette());
    static QPaletteWatch paletteWatch;
    qApp->installEventFilter(&paletteWatch);
}

void TApplication::AddForm(std::unique_ptr<TForm> Form) {
    if (!FMainForm) FMainForm = Form.get();
    FForms.push_back(std::move(Form));
}

void TApplication::Run() {
    if (!FMainForm) return;
    FTerminated = false;
    FMainForm->Show();
    if (!FTerminated) QApplication::exec();
}

bool TApplication::HelpJump(const std::string& Topic) {
    if (HelpFile.empty() || !HelpEngine) return false;
    if (HelpEngine(FMainForm, HelpFile, HELP_CONTENTS, std::string()) == 0) return false;
    return HelpEngine(FMainForm, HelpFile, HELP_COMMAND, MakeJumpId("", Topic)) != 0;
}

void TApplication::Post(std::function<void()> Call) {
    QTimer::singleShot(0, qApp, [this, call = std::move(Call)]() mutable {
        // Due inside a wait of another handler: it comes back once the wait
        // is over (the wait dispatches every few milliseconds).
        if (FInputHeld > 0)
            Post(std::move(call));
        else
            Dispatch(call);
    });
}

void TApplication::Terminate() {
    FTerminated = true;
    QApplication::quit();
}

void TApplication::ProcessMessages() {
    ++ProcessMessagesCalls;
    if (ProcessMessagesObserver) ProcessMessagesObserver();
    // The coarse clock: read at every call (a run makes several for each
    // directory), it costs a fraction of the fine one, and a few
    // milliseconds either way do not matter to the interval. A test's hook
    // stands for the user, who may act at any call.
    const auto now = TDispatchClock::now();
    if (!ProcessMessagesHook && now - FLastDispatch < DispatchInterval) return;
    FLastDispatch = now;
    DispatchMessages(true);
}

void TApplication::DispatchMessages(bool UserInput, bool Hook) {
    if (DispatchObserver) DispatchObserver();
    // The window is drawn with the captions as the program set them.
    ShowPendingCaptions();
    if (Hook && ProcessMessagesHook) Dispatch(ProcessMessagesHook, TCounted::Always);
    if (UserInput) {
        QApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    ++FInputHeld;
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    --FInputHeld;
}

void TApplication::WorkAside(const std::function<void()>& Work) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;
    std::thread worker;
    try {
        worker = std::thread([&] {
            pthread_setname_np(pthread_self(), "quorbit-aside");
            try {
                Work();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> hold(lock);
            done = true;
            ended.notify_one();
        });
    } catch (const std::system_error&) {
        Work();
        return;
    }
    ++FWorkingAside;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock);
            if (ended.wait_for(hold, DispatchInterval, [&] { return done; })) break;
        }
        DispatchMessages(false, false);
    }
    --FWorkingAside;
    worker.join();
    if (error) std::rethrow_exception(error);
}

void TApplication::ShowException(const std::exception& E) {
    MessageBox({Title, std::string(E.what()) + ".", mtError});
}

void TApplication::MessageBox(const TMessageRecord& Message) {
    if (MessageHook) {
        MessageHook(Message);
        return;
    }
    QMessageBox::Icon icon = Message.Type == mtWarning ? QMessageBox::Warning
                             : Message.Type == mtError ? QMessageBox::Critical
                                                       : QMessageBox::Information;
    QWidget* parent = FMainForm && FMainForm->Widget()->isVisible() ? FMainForm->Widget() : nullptr;
    QMessageBox box(icon, ToQString(Message.Caption), ToQString(Message.Text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    ShowPendingCaptions();
    TCursor previous = Screen->Cursor();
    Screen->SetCursor(crDefault);
    box.exec();
    Screen->SetCursor(previous);
}

void MessageDlg(const std::string& Text, TMsgDlgType Type) {
    const char* caption = Type == mtWarning ? "Warning" : Type == mtError ? "Error" : "Information";
    Application->MessageBox({caption, Text, Type});
}

// ---- TScreen --------------------------------------------------------------------

void TScreen::SetCursor(TCursor Value) {
    if (Value == FCursor) return;
    FCursor = Value;
    if (!QApplication::instance()) return;
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    if (Value == crHourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
}

int TScreen::PixelsPerInch() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? int(s->logicalDotsPerInch() + 0.5) : 96;
}
