#include "platform/FileCtrl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QShowEvent>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Forms.h"
#include "platform/QtSupport.h"
#include "platform/SysUtils.h"
#include "platform/Volumes.h"

// ---- drives ----------------------------------------------------------------------

namespace {
bool IsBelow(const std::string& Path, const std::string& Root) {
    if (Root == "/") return !Path.empty() && Path[0] == '/';
    return Path.size() >= Root.size() && Path.compare(0, Root.size(), Root) == 0 &&
           (Path.size() == Root.size() || Path[Root.size()] == '/');
}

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

std::vector<TDriveInfo> TDriveComboBox::SystemDrives() {
    const std::vector<TVolume> volumes = ChooseVolumes(Volumes::ReadMountTable(), [](const std::string& Path) {
        struct stat st;
        return fstatat(AT_FDCWD, Path.c_str(), &st, AT_NO_AUTOMOUNT) == 0 && S_ISDIR(st.st_mode);
    });
    const std::vector<TDiskLabel> labels = Volumes::ReadDiskLabels();
    std::vector<TDriveInfo> drives;
    for (const TVolume& v : volumes) {
        struct statvfs info;
        std::int64_t size = -1;
        if (statvfs(v.Root.c_str(), &info) == 0) {
            if (info.f_blocks == 0 && v.Root != "/" && EmptyMeansNoData(v)) continue;
            size = std::int64_t(info.f_blocks) * std::int64_t(info.f_frsize);
        }
        const std::string image = v.Major == 7 ? Volumes::LoopImageOf(v.Major, v.Minor) : std::string();
        drives.push_back({v.Root, VolumeCaption(v, VolumeName(v, labels, image), size), v.Also});
    }
    return drives;
}

std::vector<TDriveInfo> (*TDriveComboBox::ListDrives)() = &TDriveComboBox::SystemDrives;

std::string TDriveComboBox::DriveOf(const std::string& Path, const std::vector<TDriveInfo>& Drives) {
    std::string best;
    std::size_t bestLength = 0;
    for (const TDriveInfo& d : Drives) {
        auto consider = [&](const std::string& Point) {
            if (IsBelow(Path, Point) && (best.empty() || Point.size() > bestLength)) {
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
}

TDriveComboBox::~TDriveComboBox() {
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
class QDirList : public QListWidget {
public:
    explicit QDirList(TDirectoryListBox* Owner) : FOwner(Owner) {}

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
}  // namespace

TDirectoryListBox::TDirectoryListBox(TWinControl* Parent) : TControl(Parent, new QDirList(this)) {
    FDirectory = GetCurrentDir();
    FDrive = TDriveComboBox::DriveOf(FDirectory, TDriveComboBox::ListDrives());
    Rebuild();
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
    ChDir(Value);  // raises EInOutError; then nothing has changed
    FDirectory = GetCurrentDir();
    FDrive = TDriveComboBox::DriveOf(FDirectory, TDriveComboBox::ListDrives());
    Rebuild();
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

void TDirectoryListBox::Rebuild() {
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
    for (std::size_t i = 0; i < names.size(); ++i)
        list->addItem(QString(int(i) * 2, QLatin1Char(' ')) + ToQString(names[i]));
    // Its subdirectories, in name order.
    std::vector<std::string> children;
    if (DIR* d = opendir(FDirectory.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            bool isDir = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                isDir = fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir) children.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(children.begin(), children.end());
    QString indent(int(names.size()) * 2, QLatin1Char(' '));
    for (const std::string& c : children) {
        FItemPaths.push_back(Join(FDirectory, c));
        list->addItem(indent + ToQString(c));
    }
    list->setCurrentRow(openIndex);
}
