// quorbit-bench: one analysis of a path in a headless main window, timed by
// phase, or its records dumped for comparison with another measurement.
#include <malloc.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/Run.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

using TClock = std::chrono::steady_clock;

const char* const UsageText =
    "usage: quorbit-bench [--dump] [--order name|size] [--own] [--disk] [--threads N]\n"
    "                     [--count-files] [--again] [--cold] [--handler MS]\n"
    "                     [--stalls MS] PATH\n"
    "       quorbit-bench --cancel-after MS PATH\n"
    "       quorbit-bench --help\n"
    "\n"
    "Runs one analysis (DiskUsage) of PATH in a headless main window, then\n"
    "puts the list in name order and builds its rows, as the window does at\n"
    "the end of a run.\n"
    "\n"
    "Without --dump it prints the wall time of each phase in milliseconds\n"
    "(walk, pass 1, pass 2, pass 3, the whole run, then the name sort and\n"
    "the rows), then what each step on the Results page takes, a screen of\n"
    "rows built as it is shown: the page opened, \"By Size\", \"Include\n"
    "sub-directory sizes\" unticked, \"Disk Size\", \"By Name\", the page\n"
    "opened again with \"By Size\" chosen (four rebuilds), and then a size\n"
    "sort of the list alone; the number of directories listed, the peak\n"
    "resident memory with the memory held before the run (the\n"
    "program's start-up), the memory the rows add, and the longest stretch\n"
    "from the start of the run to the rows of its end in which no window\n"
    "event could be dispatched (between two calls that may dispatch them:\n"
    "the run's own, once per directory and entry, those of its waits for\n"
    "the disk and of the sort, and the return to the event loop), and the\n"
    "number of\n"
    "threads the run read directories on.\n"
    "\n"
    "options:\n"
    "  --dump   print the records instead, one line each, in the order the\n"
    "           list has once the run is over and the choices below are made\n"
    "           (name order, or size order with --order size), tab-separated:\n"
    "           Path, OwnSize, SubDirCount, TotalSize,\n"
    "           TreeLine, SizeLine, Color (RGB, six hex digits), BarLength;\n"
    "           in a path or a row text, tab, newline and backslash read\n"
    "           \\t, \\n, \\\\ and other bytes below 0x20 \\xHH\n"
    "  --own    untick \"Include sub-directory sizes\" first (own sizes)\n"
    "  --order size\n"
    "           choose \"By Size\": the list in size order, rows again\n"
    "  --disk   choose \"Disk Size\": bars against the volume's size\n"
    "  --threads N\n"
    "           read directories on N threads, the GUI thread included (1:\n"
    "           the GUI thread alone); by default as many as the cores the\n"
    "           program may run on\n"
    "  --count-files\n"
    "           after the timed run, also count the files the listed\n"
    "           directories hold (a second read of the whole tree, on one\n"
    "           thread, outside the figures above)\n"
    "  --again  analyse PATH once first, untimed, with the name sort and the\n"
    "           rows, so that the timed run starts by disposing of that list\n"
    "           (as a second click on Disk Usage does); the memory figures\n"
    "           then say nothing of the timed run\n"
    "  --cold   drop the system's page cache (and write back what is dirty)\n"
    "           before the timed run, so that it reads from the disk; needs\n"
    "           root\n"
    "  --handler MS\n"
    "           queue one call of a handler that takes MS milliseconds during\n"
    "           the run, as a click or key of the user's during a run does\n"
    "           (0: one that returns at once; 100: one that waits, as for a\n"
    "           box the user closes): queued when the walk finds its first\n"
    "           directory, it runs at the next dispatch,\n"
    "           and after one that waited the run looks up each directory's\n"
    "           path again before it takes what the reader read\n"
    "  --cancel-after MS\n"
    "           start the run with the Disk Usage button of the shown window,\n"
    "           queue a click on Cancel MS milliseconds into it, as the window\n"
    "           system queues a click, and print the time from the queued click\n"
    "           to the run's end\n"
    "  --stalls MS\n"
    "           while the timed run goes, whenever the window thread has not\n"
    "           dispatched for MS milliseconds, print (to stderr) what the\n"
    "           system says of that thread every MS milliseconds until it\n"
    "           dispatches: its state, its faults, the time it ran and the time\n"
    "           it waited for a core since the last dispatch, and its kernel\n"
    "           stack (root only)\n"
    "  --help   show this text\n";

// A path as one field of a dump line.
void AppendEscaped(std::string& Out, std::string_view Text) {
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : Text) {
        switch (c) {
            case '\t':
                Out += "\\t";
                break;
            case '\n':
                Out += "\\n";
                break;
            case '\\':
                Out += "\\\\";
                break;
            default:
                if (c < 0x20) {
                    Out += "\\x";
                    Out += hex[c >> 4];
                    Out += hex[c & 15];
                } else {
                    Out += char(c);
                }
        }
    }
}

// The dump's columns, in order; later columns go at the end.
struct TDumpColumn {
    const char* Name;
    std::function<void(std::string& Out, const TDirData& Record)> Append;
};

const std::vector<TDumpColumn>& DumpColumns() {
    static const std::vector<TDumpColumn> columns = {
        {"Path", [](std::string& out, const TDirData& r) { AppendEscaped(out, r.Path); }},
        {"OwnSize", [](std::string& out, const TDirData& r) { out += std::to_string(r.OwnSize); }},
        {"SubDirCount", [](std::string& out, const TDirData& r) { out += std::to_string(r.SubDirCount); }},
        {"TotalSize", [](std::string& out, const TDirData& r) { out += std::to_string(r.TotalSize); }},
        {"TreeLine", [](std::string& out, const TDirData& r) { AppendEscaped(out, r.TreeLine); }},
        {"SizeLine", [](std::string& out, const TDirData& r) { AppendEscaped(out, r.SizeLineText()); }},
        {"Color",
         [](std::string& out, const TDirData& r) {
             char hex[8];
             std::snprintf(hex, sizeof hex, "%06X", unsigned(r.Color & 0xFFFFFF));
             out += hex;
         }},
        {"BarLength", [](std::string& out, const TDirData& r) { out += std::to_string(r.BarLength); }},
    };
    return columns;
}

// Every row read as the window reads one.
void Dump(TMainForm& Form) {
    std::string line;
    for (int k = 0; k < Form.FDirList->Count(); ++k) {
        const TDirData* record = Form.Row(k);
        line.clear();
        bool first = true;
        for (const TDumpColumn& column : DumpColumns()) {
            if (!first) line += '\t';
            first = false;
            column.Append(line, *record);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
}

// A field of /proc/self/status in kB, or -1.
long StatusKb(const char* Field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == Field) {
            long value = -1;
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// Bytes the program holds on the heap.
long long HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

long PeakRssKb() {
    long hwm = StatusKb("VmHWM:");
    if (hwm >= 0) return hwm;
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The files that pass 1 reads: every entry of a listed directory but its
// subdirectories. Counted after the timed run, with the same searches.
std::uint64_t CountFiles(const TDirList& List) {
    std::uint64_t files = 0;
    for (const TDirData* record : List.Raw()) {
        if (!SetCurrentDir(record->Path.str())) continue;
        TSearchRec search;
        if (FindFirst("*.*", faAnyFile, search) == 0) {
            do
                if ((search.Attr & faDirectory) == 0) ++files;
            while (FindNext(search) == 0);
        }
        FindClose(search);
    }
    return files;
}

// The system's monotonic clock, as `perf record -k CLOCK_MONOTONIC` stamps
// its samples, so that a stall can be found among them.
double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double Milliseconds(TClock::duration D) {
    return std::chrono::duration<double, std::milli>(D).count();
}

// The window thread seen from beside it, for --stalls: each dispatch stamps
// the clock; a thread of the watcher's own looks at the stamp every few
// milliseconds, and while it is older than the bound, prints what /proc says
// of the window thread: its state and faults (stat), the nanoseconds it ran
// and waited for a core (schedstat), counted from the last dispatch, and its
// kernel stack.
class TStallWatch {
public:
    TStallWatch(std::chrono::milliseconds Bound, std::uint64_t CallsBefore)
        : FBound(Bound), FTask("/proc/self/task/" + std::to_string(gettid())), FCallsBefore(CallsBefore) {
        Stamp(0);
        FThread = std::thread([this] { Watch(); });
    }
    ~TStallWatch() {
        FEnd.store(true);
        FThread.join();
    }
    // At every dispatch, on the window thread; Calls: the run's own
    // dispatches so far (one a directory found, then one an entry a pass).
    void Stamp(std::uint64_t Calls) {
        FLast.store(TClock::now().time_since_epoch().count(), std::memory_order_relaxed);
        FCalls.store(Calls, std::memory_order_relaxed);
        FDispatches.fetch_add(1, std::memory_order_relaxed);
    }

private:
    std::string Read(const char* Name) const {
        std::ifstream in(FTask + "/" + Name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Ran and waited for a core, in nanoseconds.
    std::pair<long long, long long> Sched() const {
        long long ran = 0, waited = 0;
        std::sscanf(Read("schedstat").c_str(), "%lld %lld", &ran, &waited);
        return {ran, waited};
    }
    void Watch() {
        std::uint64_t seenAt = ~std::uint64_t(0);
        std::pair<long long, long long> before{0, 0};
        while (!FEnd.load()) {
            const std::uint64_t dispatches = FDispatches.load(std::memory_order_relaxed);
            const auto last = TClock::time_point(TClock::duration(FLast.load(std::memory_order_relaxed)));
            const auto since = TClock::now() - last;
            if (dispatches != seenAt) {
                // A new stretch: where the thread stood at its start, near enough.
                seenAt = dispatches;
                before = Sched();
            } else if (since >= FBound) {
                const auto now = Sched();
                const std::string stat = Read("stat");
                const std::size_t close = stat.rfind(')');
                char state = '?';
                unsigned long minflt = 0, majflt = 0;
                if (close != std::string::npos)
                    std::sscanf(stat.c_str() + close + 2, "%c %*d %*d %*d %*d %*d %*u %lu %*u %lu", &state, &minflt,
                                &majflt);
                std::string stack = Read("stack");
                for (char& c : stack)
                    if (c == '\n') c = ' ';
                std::fprintf(
                    stderr,
                    "stall: %.0f ms after dispatch %llu (the run's own %llu) at %.3f s: state %c, faults %lu minor %lu "
                    "major, ran %.1f ms, waited for a core %.1f ms; stack: %s\n",
                    Milliseconds(since), static_cast<unsigned long long>(dispatches),
                    static_cast<unsigned long long>(FCalls.load(std::memory_order_relaxed) - FCallsBefore),
                    MonotonicSeconds(), state, minflt, majflt, double(now.first - before.first) / 1e6,
                    double(now.second - before.second) / 1e6, stack.c_str());
                std::this_thread::sleep_for(FBound);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::chrono::milliseconds FBound;
    std::string FTask;
    std::atomic<long long> FLast{0};
    std::atomic<std::uint64_t> FDispatches{0};
    std::atomic<std::uint64_t> FCalls{0};
    std::uint64_t FCallsBefore = 0;
    std::atomic<bool> FEnd{false};
    std::thread FThread;
};

// Marks the end of each phase from inside the run. The run dispatches once per
// directory found and once per entry of each pass; the passes begin when the
// Analyze page says "Computing disk space...", and each pass makes exactly as
// many dispatches as the list has entries. A pass's end is marked at its last
// dispatch, so each pass's time includes what the run does before its first
// entry. The walk's end is marked at the first dispatch of pass 1, after pass
// 1 has done the first entry: that one directory counts in the walk.
class TPhaseClock {
public:
    explicit TPhaseClock(TMainForm& Form) : FForm(Form) {}

    void Observe() {
        if (!FPassesBegun) {
            if (FForm.ComputeLabel->Caption().empty()) return;
            FPassesBegun = true;
            FEntries = std::uint64_t(FForm.FDirList->Count());
            FLeft = FEntries;
            Marks.push_back(TClock::now());
        }
        // A countdown, not a division: this runs at every dispatch call.
        if (FEntries && --FLeft == 0) {
            Marks.push_back(TClock::now());
            FLeft = FEntries;
        }
    }

    // Walk end, then the end of each pass that ran to its last entry.
    std::vector<TClock::time_point> Marks;

private:
    TMainForm& FForm;
    bool FPassesBegun = false;
    std::uint64_t FEntries = 0;
    std::uint64_t FLeft = 0;  // calls to the end of the current pass
};

// The longest stretch between two dispatch calls. It is looked at on every
// call, several million in a large run, so it reads the processor's
// time-stamp counter (a few nanoseconds) instead of the clock (several times
// that), and turns counts into time once, against the clock, at the end.
class TGapTimer {
public:
    void Start() {
        FStart = TClock::now();
        FStartTicks = FLast = Ticks();
    }
    void Call(std::uint64_t Number) {
        const std::uint64_t now = Ticks();
        if (now - FLast > FLongest) {
            FLongest = now - FLast;
            FAt = Number;
        }
        FLast = now;
    }
    void Stop() {
        FEnd = TClock::now();
        FEndTicks = Ticks();
    }
    TClock::duration Longest() const {
        if (FEndTicks <= FStartTicks) return {};
        const double perTick = double((FEnd - FStart).count()) / double(FEndTicks - FStartTicks);
        return TClock::duration(TClock::rep(double(FLongest) * perTick));
    }
    // The call that ended it.
    std::uint64_t At() const { return FAt; }

private:
    static std::uint64_t Ticks() {
#if defined(__x86_64__) || defined(__i386__)
        return __rdtsc();
#else
        return std::uint64_t(TClock::now().time_since_epoch().count());
#endif
    }
    TClock::time_point FStart, FEnd;
    std::uint64_t FStartTicks = 0, FEndTicks = 0, FLast = 0, FLongest = 0, FAt = 0;
};

// A thread count of at least 1.
bool ParseThreads(const char* Text, int& Threads) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(Text, &end, 10);
    if (errno != 0 || end == Text || *end != 0 || value < 1 || value > 4096) return false;
    Threads = int(value);
    return true;
}

// The run started by a click on Disk Usage; a click on Cancel queued After
// into it reaches the run only through the run's own dispatch of events.
int CancelBench(TMainForm& Form, const std::string& Path, double After) {
    Form.DUListBox->SetDirectory(Path);
    Form.Show();
    Application->ProcessMessages();
    TClock::time_point start{}, queued{};
    std::uint64_t dispatchesAfterClick = 0;
    Application->ProcessMessagesObserver = [&] {
        if (queued != TClock::time_point{}) ++dispatchesAfterClick;
    };
    // Queued when the time comes, as the window system queues a click,
    // whatever the run is doing then (a wait for a disk included).
    QTimer::singleShot(int(After), qApp, [&] {
        queued = TClock::now();
        QueueClick(Form.CancelBtn);
    });
    start = TClock::now();
    Dispatch([&] { Form.DiskUsageBtn->Click(); });
    const TClock::time_point end = TClock::now();
    Application->ProcessMessagesObserver = nullptr;
    if (queued == TClock::time_point{} || !Form.FCancelled) {
        std::fprintf(stderr, "quorbit-bench: the run ended before the click on Cancel took effect\n");
        return 1;
    }
    std::printf("click after %10.1f ms into the run\n", Milliseconds(queued - start));
    std::printf("to the end  %10.1f ms from the queued click to the run's end\n", Milliseconds(end - queued));
    std::printf("dispatch calls %7llu after the click\n", static_cast<unsigned long long>(dispatchesAfterClick));
    return 0;
}

// Drops the page cache, as root; says why not otherwise.
bool DropPageCache() {
    sync();
    std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f || std::fputs("3\n", f) < 0 || std::fclose(f) != 0) {
        const int error = errno;
        std::fprintf(stderr,
                     "quorbit-bench: --cold cannot drop the page cache (/proc/sys/vm/drop_caches: %s); it needs "
                     "root\n",
                     std::strerror(error));
        return false;
    }
    return true;
}

struct TPageStep {
    const char* Name;
    const char* What;
    TClock::duration Took;
};

// The steps a user takes on the Results page, each as the window takes it:
// a tab's click changes the page and raises OnChange; a choice in a group
// or the check box raises OnClick. Each is timed with the rows a screen
// shows built, as the first paint after it builds them.
std::vector<TPageStep> ResultsPageSteps(TMainForm& Form) {
    const int screen = std::min(Form.FDirList->Count(), 64);
    auto shown = [&] {
        for (int k = 0; k < screen; ++k) Form.Row(k);
    };
    auto open = [&] {
        Form.PageControl->SetActivePage(Form.TabSheet2);
        Form.PageControl->OnChange(Form.PageControl);
    };
    std::vector<TPageStep> steps;
    auto timed = [&](const char* Name, const char* What, const std::function<void()>& Step) {
        const TClock::time_point start = TClock::now();
        Step();
        shown();
        steps.push_back({Name, What, TClock::now() - start});
    };
    timed("open page", "the Results tab clicked", open);
    timed("by size", "\"By Size\" clicked", [&] { Form.SortGroup->SetItemIndex(1); });
    timed("own sizes", "the box unticked", [&] { Form.SubDirBox->SetChecked(false); });
    timed("disk size", "\"Disk Size\" clicked", [&] { Form.SpaceGroup->SetItemIndex(1); });
    timed("by name", "\"By Name\" clicked", [&] { Form.SortGroup->SetItemIndex(0); });
    Form.SortGroup->SetItemIndex(1);
    Form.PageControl->SetActivePage(Form.TabSheet1);
    Form.PageControl->OnChange(Form.PageControl);
    timed("reopen page", "the tab clicked again, four rebuilds", open);
    return steps;
}

}  // namespace

int main(int argc, char** argv) {
    bool dump = false, own = false, disk = false, bySize = false, countFiles = false, again = false, handler = false,
         cold = false;
    int handlerMs = 0, stallMs = 0;
    int threads = 0;
    double cancelAfter = -1;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (arg == "--dump") {
            dump = true;
        } else if (arg == "--count-files") {
            countFiles = true;
        } else if (arg == "--again") {
            again = true;
        } else if (arg == "--cold") {
            cold = true;
        } else if (arg == "--stalls" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            stallMs = std::atoi(argv[++i]);
        } else if (arg == "--handler" && i + 1 < argc && std::atoi(argv[i + 1]) >= 0) {
            handler = true;
            handlerMs = std::atoi(argv[++i]);
        } else if (arg == "--own") {
            own = true;
        } else if (arg == "--disk") {
            disk = true;
        } else if (arg == "--cancel-after" && i + 1 < argc && std::atof(argv[i + 1]) >= 0) {
            cancelAfter = std::atof(argv[++i]);
        } else if (arg == "--threads" && i + 1 < argc && ParseThreads(argv[i + 1], threads)) {
            ++i;
        } else if (arg == "--order" && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "name") == 0 || std::strcmp(argv[i + 1], "size") == 0)) {
            bySize = std::strcmp(argv[++i], "size") == 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            std::fprintf(stderr, "quorbit-bench: unknown option %s\n%s", arg.c_str(), UsageText);
            return 2;
        } else if (path.empty()) {
            path = arg;
        } else {
            std::fprintf(stderr, "quorbit-bench: one PATH only\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fputs(UsageText, stderr);
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!getenv("XDG_RUNTIME_DIR")) {
        static std::string runtime = "/tmp/quorbit-bench-runtime-" + std::to_string(getuid());
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    SetAnalysisThreads(threads);
    Application->Initialize(argc, argv);
    Application->Title = "Quorbit";
    Application->CreateForm(MainForm);
    TMainForm& form = *MainForm;
    // No one is there to close a box: its text goes to the error output.
    Application->MessageHook = [](const TMessageRecord& Message) {
        std::fprintf(stderr, "quorbit-bench: box \"%s\": %s\n", Message.Caption.c_str(), Message.Text.c_str());
    };

    // The run's paths are joined onto the directory handed to it and made
    // current one by one, so it must be absolute, as the directory list gives it.
    if (path[0] != '/') {
        std::string cwd = GetCurrentDir();
        path = cwd + (cwd.size() > 1 ? "/" : "") + path;
    }

    if (cancelAfter >= 0) {
        int status = CancelBench(form, path, cancelAfter);
        std::fflush(stdout);
        Application->Finalize();
        return status;
    }

    if (again) {
        form.FCancelled = false;
        form.FSelectedDir = path;
        form.DiskUsage(path);
        form.SortDirectoriesByName();
        form.FillDirSizeListBox();
    }
    if (cold && !DropPageCache()) {
        Application->Finalize();
        return 2;
    }
    const long startupKb = PeakRssKb();
    TPhaseClock phases(form);
    // The longest stretch without a dispatch bounds how long a click on
    // Cancel or a repaint waits during the run.
    TGapTimer gaps;
    bool handlerPosted = !handler;
    // A wait for the disk dispatches too, between two calls of the run's.
    std::optional<TStallWatch> stalls;
    if (stallMs > 0) stalls.emplace(std::chrono::milliseconds(stallMs), Application->ProcessMessagesCalls);
    Application->DispatchObserver = [&] {
        gaps.Call(Application->ProcessMessagesCalls);
        if (stalls) stalls->Stamp(Application->ProcessMessagesCalls);
    };
    Application->ProcessMessagesObserver = [&] {
        phases.Observe();
        gaps.Call(Application->ProcessMessagesCalls);
        if (stalls) stalls->Stamp(Application->ProcessMessagesCalls);
        if (!handlerPosted) {
            // Queued at the walk's first directory, taken at its next dispatch.
            handlerPosted = true;
            Application->Post([handlerMs] { std::this_thread::sleep_for(std::chrono::milliseconds(handlerMs)); });
        }
    };
    // As the Disk Usage button does: the selected directory is the run's.
    form.FCancelled = false;
    form.FSelectedDir = path;
    const std::uint64_t callsBefore = Application->ProcessMessagesCalls;
    gaps.Start();
    const TClock::time_point start = TClock::now();
    form.DiskUsage(path);
    const TClock::time_point end = TClock::now();
    Application->ProcessMessagesObserver = nullptr;
    stalls.reset();
    const long peakKb = PeakRssKb();

    if (phases.Marks.size() < 4) {
        std::fprintf(stderr, "quorbit-bench: the analysis of %s did not run to its end\n", path.c_str());
        Application->Finalize();
        return 1;
    }
    // What the window does once the run is over: name order and the rows;
    // then the Results page's choices.
    const TClock::time_point sortStart = TClock::now();
    form.SortDirectoriesByName();
    const TClock::time_point rowsStart = TClock::now();
    const long long beforeRows = HeapInUse();
    form.FillDirSizeListBox();
    const TClock::time_point rowsEnd = TClock::now();
    const long long afterRows = HeapInUse();
    // Back in the event loop, as after the click on Disk Usage.
    gaps.Call(Application->ProcessMessagesCalls);
    gaps.Stop();
    Application->DispatchObserver = nullptr;
    if (own) form.SubDirBox->SetChecked(false);
    if (bySize) form.SortGroup->SetItemIndex(1);
    if (disk) form.SpaceGroup->SetItemIndex(1);

    if (dump) {
        Dump(form);
        std::fflush(stdout);
        Application->Finalize();
        return 0;
    }

    const std::uint64_t dirs = std::uint64_t(form.FDirList->Count());
    const std::vector<TPageStep> pageSteps = ResultsPageSteps(form);
    const auto& m = phases.Marks;
    std::printf("walk        %10.1f ms\n", Milliseconds(m[0] - start));
    std::printf("pass 1      %10.1f ms\n", Milliseconds(m[1] - m[0]));
    std::printf("pass 2      %10.1f ms\n", Milliseconds(m[2] - m[1]));
    std::printf("pass 3      %10.1f ms\n", Milliseconds(end - m[2]));
    std::printf("total       %10.1f ms\n", Milliseconds(end - start));
    std::printf("name sort   %10.1f ms\n", Milliseconds(rowsStart - sortStart));
    std::printf("rows        %10.1f ms\n", Milliseconds(rowsEnd - rowsStart));
    for (const TPageStep& step : pageSteps)
        std::printf("%-11s %10.1f ms  (%s)\n", step.Name, Milliseconds(step.Took), step.What);
    const TClock::time_point sizeStart = TClock::now();
    form.SortDirectoriesBySize();
    std::printf("size sort   %10.1f ms\n", Milliseconds(TClock::now() - sizeStart));
    std::printf("directories %10llu\n", static_cast<unsigned long long>(dirs));
    std::printf("peak rss    %10ld kB\n", peakKb);
    std::printf("start-up    %10ld kB\n", startupKb);
    std::printf("per dir     %10.0f bytes\n", dirs ? double(peakKb - startupKb) * 1024.0 / double(dirs) : 0.0);
    std::printf("rows add    %10.0f bytes per dir\n", dirs ? double(afterRows - beforeRows) / double(dirs) : 0.0);
    std::printf("longest gap %10.1f ms between dispatches (ending at dispatch %llu of %llu)\n",
                Milliseconds(gaps.Longest()), static_cast<unsigned long long>(gaps.At() - callsBefore),
                static_cast<unsigned long long>(Application->ProcessMessagesCalls - callsBefore));
    std::printf("threads     %10d\n", form.FThreadsOfLastRun);
    if (countFiles) std::printf("files       %10llu\n", static_cast<unsigned long long>(CountFiles(*form.FDirList)));
    std::fflush(stdout);
    Application->Finalize();
    return 0;
}
