#include "platform/FileCtrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QShowEvent>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "platform/Accessible.h"
#include "platform/Directory.h"
#include "platform/DiskCalls.h"
#include "platform/Drives.h"
#include "platform/Forms.h"
#include "platform/MountWatcher.h"
#include "platform/NeverDestroyed.h"
#include "platform/QtSupport.h"
#include "platform/SysUtils.h"
#include "platform/Volumes.h"

// ---- drives ----------------------------------------------------------------------

namespace {
bool Lists(const std::vector<TDriveInfo>& Drives, const std::string& Root) {
    return std::any_of(Drives.begin(), Drives.end(), [&](const TDriveInfo& d) { return d.Root == Root; });
}

class QDriveCombo : public QComboBox {
public:
    explicit QDriveCombo(TDriveComboBox* Owner) : FOwner(Owner) {}

    // The control goes before the window's widgets do, and the widget is
    // hidden once more as they go: from then on it reaches no control.
    void Orphan() { FOwner = nullptr; }
    TDriveComboBox* Owner() const { return FOwner; }

    void showPopup() override {
        if (FOwner) FOwner->FPopupOpen = true;
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (!FOwner) return;
        FOwner->FPopupOpen = false;
        // After the pick that closed the list has been handled.
        QMetaObject::invokeMethod(
            this, [owner = FOwner] { Dispatch([owner] { owner->PopupClosed(); }); }, Qt::QueuedConnection);
    }

protected:
    void showEvent(QShowEvent* e) override {
        QComboBox::showEvent(e);
        if (FOwner && !FOwner->Filled()) Dispatch([this] { FOwner->FillList(); });
    }
    void paintEvent(QPaintEvent*) override {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        PaintDropDownList(this, option);
    }

private:
    TDriveComboBox* FOwner;
};
}  // namespace

namespace {

// The sizes of the volumes, as their size queries answered: a volume is not
// asked again while a query of it is still out (a share that hangs would
// otherwise hold one more disk thread at every refresh), and a late answer
// reaches every drive box.
struct TVolumeSizes {
    std::map<std::string, TVolumeFigures> Known;
    std::set<std::string> Asking;
    std::set<TDriveComboBox*> Boxes;
};

TVolumeSizes& VolumeSizes() {
    static TNeverDestroyed<TVolumeSizes> sizes;  // reached by answers that come at any time
    return *sizes;
}

// How long the list waits for the sizes of the volumes before it shows those
// that have not answered without one. A volume answers in microseconds.
constexpr auto SizeWait = std::chrono::milliseconds(50);

}  // namespace

std::vector<TDriveInfo> TDriveComboBox::SystemDrives() {
    // Whether a mount of part of a volume is a directory is asked on a disk
    // thread too: one whose volume does not answer within the wait is
    // listed as one.
    const auto looked = std::chrono::steady_clock::now() + SizeWait;
    const std::vector<TVolume> volumes = ChooseVolumes(ReadMounts(), [looked](const std::string& Path) {
        auto isDirectory = std::make_shared<bool>(true);
        const bool answered = CallDiskSoon(
            [isDirectory, Path] {
                struct stat st;
                *isDirectory = fstatat(AT_FDCWD, Path.c_str(), &st, AT_NO_AUTOMOUNT) == 0 && S_ISDIR(st.st_mode);
            },
            looked, {});
        return !answered || *isDirectory;
    });
    const std::vector<TDiskLabel> labels = Volumes::ReadDiskLabels();
    // Every volume's size is asked on a disk thread, within one short wait
    // for them all: one that hangs is listed without its size, which it
    // shows once it answers.
    TVolumeSizes& sizes = VolumeSizes();
    const auto deadline = std::chrono::steady_clock::now() + SizeWait;
    for (const TVolume& v : volumes) {
        if (sizes.Asking.count(v.Root)) continue;
        auto got = std::make_shared<TVolumeFigures>();
        if (CallDiskSoon([got, root = v.Root] { *got = VolumeFiguresOf(root); }, deadline,
                         [got, root = v.Root] { SizeAnswered(root, *got); }))
            sizes.Known[v.Root] = *got;
        else
            sizes.Asking.insert(v.Root);
    }
    std::vector<TDriveInfo> drives;
    for (const TVolume& v : volumes) {
        const auto known = sizes.Known.find(v.Root);
        const TVolumeFigures figures = known != sizes.Known.end() ? known->second : TVolumeFigures{};
        if (known != sizes.Known.end() && figures.Size >= 0 && figures.Blocks == 0 && v.Root != "/" &&
            EmptyMeansNoData(v))
            continue;
        const std::string image = v.Major == 7 ? Volumes::LoopImageOf(v.Major, v.Minor) : std::string();
        const std::string name = VolumeName(v, labels, image);
        drives.push_back(
            {v.Root, VolumeCaption(v, name, figures.Size, Application->DecimalSeparator()), v.Also, name, true});
    }
    return drives;
}

void TDriveComboBox::SizeAnswered(const std::string& Root, const TVolumeFigures& Figures) {
    TVolumeSizes& sizes = VolumeSizes();
    sizes.Asking.erase(Root);
    const auto known = sizes.Known.find(Root);
    if (known != sizes.Known.end() && known->second.Size == Figures.Size) return;
    sizes.Known[Root] = Figures;
    for (TDriveComboBox* box : sizes.Boxes) box->ShowSize(Root, Figures.Size);
}

void TDriveComboBox::ShowSize(const std::string& Root, std::int64_t Size) {
    bool changed = false;
    for (TDriveInfo& d : FDrives) {
        if (d.Root != Root || !d.AsksSize) continue;
        TVolume volume;
        volume.Root = d.Root;
        d.Label = VolumeCaption(volume, d.Name, Size, Application->DecimalSeparator());
        changed = true;
    }
    if (changed && FFilled) ShowList();
}

std::vector<TDriveInfo> (*TDriveComboBox::ListDrives)() = &TDriveComboBox::SystemDrives;
std::vector<TMountEntry> (*TDriveComboBox::ReadMounts)() = &Volumes::ReadMountTable;

std::string TDriveComboBox::DriveOf(const std::string& Path, const std::vector<TDriveInfo>& Drives) {
    std::string best;
    std::size_t bestLength = 0;
    for (const TDriveInfo& d : Drives) {
        auto consider = [&](const std::string& Point) {
            if (LiesAtOrBelow(Point, Path) && (best.empty() || Point.size() > bestLength)) {
                best = d.Root;
                bestLength = Point.size();
            }
        };
        consider(d.Root);
        for (const std::string& also : d.Also) consider(also);
    }
    return best;
}

TDriveComboBox::TDriveComboBox(TWinControl* Parent) : TControl(Parent, new QDriveCombo(this)) {
    FDrives = ListDrives();
    FDrive = DriveOf(GetCurrentDir(), FDrives);
    if (FDrive.empty() && !FDrives.empty()) FDrive = FDrives.front().Root;
    auto* combo = static_cast<QDriveCombo*>(FWidget);
    QObject::connect(combo, &QComboBox::activated, [combo](int index) {
        TDriveComboBox* owner = combo->Owner();
        if (!owner || index < 0 || index >= combo->count()) return;
        std::string root = combo->itemData(index).toByteArray().toStdString();
        Dispatch([owner, root] { owner->UserSelect(root); });
    });
    FWatcher = std::make_unique<TMountWatcher>([this] { MountsChanged(); });
    VolumeSizes().Boxes.insert(this);
}

TDriveComboBox::~TDriveComboBox() {
    VolumeSizes().Boxes.erase(this);
    static_cast<QDriveCombo*>(FWidget)->Orphan();
}

bool TDriveComboBox::Watching() const {
    return FWatcher && FWatcher->Watching();
}

void TDriveComboBox::ShowList() {
    auto* combo = static_cast<QComboBox*>(FWidget);
    QSignalBlocker block(combo);
    combo->clear();
    int selected = 0;
    for (std::size_t i = 0; i < FDrives.size(); ++i) {
        const TDriveInfo& d = FDrives[i];
        combo->addItem(ToQString(d.Label), QByteArray(d.Root.data(), qsizetype(d.Root.size())));
        // The whole mount point, where the entry had to shorten it.
        combo->setItemData(int(i), ToQString(d.Root), Qt::ToolTipRole);
        if (d.Root == FDrive) selected = int(i);
    }
    combo->setCurrentIndex(selected);
}

void TDriveComboBox::FillList() {
    FFilled = true;
    ShowList();
    if (OnChange) OnChange(this);
}

void TDriveComboBox::UserSelect(const std::string& Root) {
    if (Root == FDrive || !Lists(FDrives, Root)) return;
    FDrive = Root;
    if (!FGone.empty() && FGone != Root)
        FDrives.erase(
            std::remove_if(FDrives.begin(), FDrives.end(), [&](const TDriveInfo& d) { return d.Root == FGone; }),
            FDrives.end());
    FGone.clear();
    if (FFilled) ShowList();
    if (OnChange) OnChange(this);
}

void TDriveComboBox::Refresh() {
    FRefreshPending = false;
    std::vector<TDriveInfo> drives = ListDrives();
    if (!Lists(drives, FDrive)) {
        // The selected drive has gone: it stays until another is selected, as
        // a drive without a medium stays selected; opening it reports the error.
        auto kept = std::find_if(FDrives.begin(), FDrives.end(), [&](const TDriveInfo& d) { return d.Root == FDrive; });
        if (kept != FDrives.end()) {
            TDriveInfo gone = *kept;
            gone.Also.clear();
            auto at =
                std::find_if(drives.begin(), drives.end(), [&](const TDriveInfo& d) { return d.Root > gone.Root; });
            drives.insert(at, std::move(gone));
            FGone = FDrive;
        }
    } else if (FGone == FDrive) {
        FGone.clear();
    }
    FDrives = std::move(drives);
    if (FFilled) ShowList();
}

void TDriveComboBox::MountsChanged() {
    // The list does not change under the mouse of a user picking in it.
    if (FPopupOpen) {
        FRefreshPending = true;
        return;
    }
    Refresh();
}

void TDriveComboBox::PopupClosed() {
    if (FRefreshPending && !FPopupOpen) Refresh();
}

// ---- directory list --------------------------------------------------------------

namespace {
// The level of a directory list's item (its depth below the root).
constexpr int LevelRole = Qt::UserRole + 1;

// The directory list's items are indented by their level, two spaces of the
// list's font a level, in the drawing alone: the item's text is the
// directory's name, which is what typing its first letters finds and what
// assistive technology reads.
class QIndentedItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const int indent = Indent(Option, Index);
        if (indent > 0 && (Option.state & QStyle::State_Selected)) {
            // The selection covers the whole row, its indentation included.
            QStyleOptionViewItem row = Option;
            initStyleOption(&row, Index);
            row.text.clear();
            row.icon = QIcon();
            const QWidget* w = Option.widget;
            (w ? w->style() : QApplication::style())->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, Painter, w);
        }
        QStyleOptionViewItem shifted = Option;
        shifted.rect.setLeft(Option.rect.left() + indent);
        QStyledItemDelegate::paint(Painter, shifted, Index);
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        size.rwidth() += Indent(Option, Index);
        return size;
    }

private:
    static int Indent(const QStyleOptionViewItem& Option, const QModelIndex& Index) {
        return Option.fontMetrics.horizontalAdvance(QString(2 * Index.data(LevelRole).toInt(), QLatin1Char(' ')));
    }
};

class QDirList : public QListWidget {
public:
    explicit QDirList(TDirectoryListBox* Owner) : FOwner(Owner) {
        setItemDelegate(new QIndentedItems(this));
        SetAccessibleNameList(this);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentRow() >= 0) {
            int row = currentRow();
            Dispatch([this, row] { FOwner->OpenItem(row); });
            return;
        }
        QListWidget::keyPressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QListWidgetItem* item = itemAt(e->position().toPoint());
        if (item) {
            int r = row(item);
            Dispatch([this, r] { FOwner->OpenItem(r); });
        }
    }

private:
    TDirectoryListBox* FOwner;
};

std::string Join(const std::string& Parent, const std::string& Name) {
    return Parent.empty() || Parent.back() == '/' ? Parent + Name : Parent + "/" + Name;
}

// The subdirectories of Path, in name order: read on a disk thread. A
// directory that cannot be read to its end gives those read before.
std::vector<std::string> SubdirectoriesOf(const std::string& Path) {
    std::vector<std::string> children;
    const TFd dir = OpenDirectory(Path, O_RDONLY);
    if (!dir.Valid()) return children;
    ListDirectory(dir.Get(), false, [&](const TLinuxDirent64& e) {
        if (IsDotName(e.d_name)) return;
        bool isDir = e.d_type == DT_DIR;
        if (e.d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = fstatat(dir.Get(), e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) children.emplace_back(e.d_name);
    });
    std::sort(children.begin(), children.end());
    return children;
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(TWinControl* Parent) : TControl(Parent, new QDirList(this)) {
    FDirectory = GetCurrentDir();
    FDrive = TDriveComboBox::DriveOf(FDirectory, TDriveComboBox::ListDrives());
    // A directory whose listing does not answer shows without its
    // subdirectories.
    const std::optional<std::vector<std::string>> children =
        AskDisk<std::vector<std::string>>([path = FDirectory] { return SubdirectoriesOf(path); });
    Rebuild(children ? *children : std::vector<std::string>{});
}

void TDirectoryListBox::SetItemHeight(int Value) {
    static_cast<QListWidget*>(FWidget)->setStyleSheet(QString("QListWidget::item { height: %1px; }").arg(Value));
}

void TDirectoryListBox::SetDirectory(const std::string& Value) {
    // Case matters on these volumes: compare byte for byte.
    if (Value == FDirectory) return;
    Open(Value);
}

void TDirectoryListBox::Open(const std::string& Value) {
    // The directory is entered and listed on a disk thread, and opened only
    // once both have answered: one that does not answer in time gives the
    // error of a volume that has gone, and nothing changes (its late answer
    // is dropped).
    auto children = std::make_shared<std::vector<std::string>>();
    if (!SetCurrentDirWith(Value, [children](const std::string& Reported) { *children = SubdirectoriesOf(Reported); }))
        throw EInOutError::FromErrno(errno);
    FDirectory = GetCurrentDir();
    FDrive = TDriveComboBox::DriveOf(FDirectory, TDriveComboBox::ListDrives());
    Rebuild(*children);
    if (OnChange) OnChange(this);
}

void TDirectoryListBox::SetDrive(const std::string& Root) {
    // The drive the directory was opened on: a drive that has gone since is
    // still the one open, so picking any other leaves it.
    if (Root == FDrive) return;
    const std::vector<TDriveInfo> drives = TDriveComboBox::ListDrives();
    // A volume unmounted a moment ago leaves its empty mount point behind,
    // which would open as if it were the volume.
    if (std::none_of(drives.begin(), drives.end(), [&](const TDriveInfo& d) { return d.Root == Root; }))
        throw EInOutError::FromErrno(ENODEV);
    // The root of a volume mounted over the open directory is opened even
    // though its path is the same.
    Open(Root);
}

void TDirectoryListBox::OpenItem(int Index) {
    if (Index < 0 || Index >= int(FItemPaths.size())) return;
    SetDirectory(FItemPaths[std::size_t(Index)]);
}

void TDirectoryListBox::Rebuild(const std::vector<std::string>& Children) {
    FItemPaths.clear();
    auto* list = static_cast<QListWidget*>(FWidget);
    list->clear();
    // The open directory's ancestors, from the root down, then itself.
    std::vector<std::string> names;
    std::string path = "/";
    FItemPaths.push_back("/");
    names.push_back("/");
    std::size_t start = 1;
    while (start < FDirectory.size()) {
        std::size_t end = FDirectory.find('/', start);
        if (end == std::string::npos) end = FDirectory.size();
        std::string name = FDirectory.substr(start, end - start);
        if (!name.empty()) {
            path = Join(path, name);
            FItemPaths.push_back(path);
            names.push_back(name);
        }
        start = end + 1;
    }
    int openIndex = int(FItemPaths.size()) - 1;
    auto add = [list](const std::string& Name, int Level) {
        auto* item = new QListWidgetItem(ToQString(Name));
        item->setData(LevelRole, Level);
        // Assistive technology reads the level after the name, the root's as 1.
        item->setData(Qt::AccessibleDescriptionRole, QStringLiteral("level %1").arg(Level + 1));
        list->addItem(item);
    };
    for (std::size_t i = 0; i < names.size(); ++i) add(names[i], int(i));
    // Its subdirectories, in name order.
    for (const std::string& c : Children) {
        FItemPaths.push_back(Join(FDirectory, c));
        add(c, int(names.size()));
    }
    list->setCurrentRow(openIndex);
}
