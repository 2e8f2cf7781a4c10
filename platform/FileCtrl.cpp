#include "platform/FileCtrl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QShowEvent>
#include <QStorageInfo>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <cstring>

#include "platform/Forms.h"
#include "platform/QtSupport.h"
#include "platform/SysUtils.h"

// ---- drives ----------------------------------------------------------------------

namespace {
bool IsBelow(const std::string& Path, const std::string& Root) {
    if (Root == "/") return !Path.empty() && Path[0] == '/';
    return Path.size() >= Root.size() && Path.compare(0, Root.size(), Root) == 0 &&
           (Path.size() == Root.size() || Path[Root.size()] == '/');
}

class QDriveCombo : public QComboBox {
public:
    explicit QDriveCombo(TDriveComboBox* Owner) : FOwner(Owner) {}

protected:
    void showEvent(QShowEvent* e) override {
        QComboBox::showEvent(e);
        if (!FOwner->Filled()) Dispatch([this] { FOwner->FillList(); });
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
    std::vector<TDriveInfo> drives;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        // A drive is a volume that holds data.
        if (!v.isValid() || v.bytesTotal() <= 0) continue;
        std::string root = FromQString(v.rootPath());
        if (std::any_of(drives.begin(), drives.end(), [&](const TDriveInfo& d) { return d.Root == root; })) continue;
        std::string label = root;
        QString name = v.displayName() != v.rootPath() ? v.displayName() : QString::fromUtf8(v.device());
        if (!name.isEmpty()) label += "  [" + FromQString(name) + "]";
        drives.push_back({root, label});
    }
    std::sort(drives.begin(), drives.end(), [](const TDriveInfo& a, const TDriveInfo& b) { return a.Root < b.Root; });
    if (drives.empty()) drives.push_back({"/", "/"});
    return drives;
}

std::vector<TDriveInfo> (*TDriveComboBox::ListDrives)() = &TDriveComboBox::SystemDrives;

std::string TDriveComboBox::DriveOf(const std::string& Path, const std::vector<TDriveInfo>& Drives) {
    std::string best = "/";
    for (const TDriveInfo& d : Drives)
        if (IsBelow(Path, d.Root) && (best == "/" || d.Root.size() > best.size())) best = d.Root;
    return best;
}

TDriveComboBox::TDriveComboBox(TWinControl* Parent) : TControl(Parent, new QDriveCombo(this)) {
    FDrives = ListDrives();
    FDrive = DriveOf(GetCurrentDir(), FDrives);
    auto* combo = static_cast<QComboBox*>(FWidget);
    QObject::connect(combo, &QComboBox::activated, [this](int index) {
        if (index < 0 || index >= int(FDrives.size())) return;
        std::string root = FDrives[std::size_t(index)].Root;
        Dispatch([this, root] { UserSelect(root); });
    });
}

void TDriveComboBox::ShowList() {
    auto* combo = static_cast<QComboBox*>(FWidget);
    QSignalBlocker block(combo);
    combo->clear();
    int selected = 0;
    for (std::size_t i = 0; i < FDrives.size(); ++i) {
        combo->addItem(ToQString(FDrives[i].Label));
        if (FDrives[i].Root == FDrive) selected = int(i);
    }
    combo->setCurrentIndex(selected);
}

void TDriveComboBox::FillList() {
    FFilled = true;
    ShowList();
    if (OnChange) OnChange(this);
}

void TDriveComboBox::UserSelect(const std::string& Root) {
    if (Root == FDrive) return;
    FDrive = Root;
    if (FFilled) ShowList();
    if (OnChange) OnChange(this);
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
    Rebuild();
}

void TDirectoryListBox::SetItemHeight(int Value) {
    static_cast<QListWidget*>(FWidget)->setStyleSheet(QString("QListWidget::item { height: %1px; }").arg(Value));
}

std::string TDirectoryListBox::Drive() const {
    return TDriveComboBox::DriveOf(FDirectory, TDriveComboBox::ListDrives());
}

void TDirectoryListBox::SetDirectory(const std::string& Value) {
    // Case matters on these volumes: compare byte for byte.
    if (Value == FDirectory) return;
    ChDir(Value);  // raises EInOutError; then nothing has changed
    FDirectory = GetCurrentDir();
    Rebuild();
    if (OnChange) OnChange(this);
}

void TDirectoryListBox::SetDrive(const std::string& Root) {
    if (Root == Drive()) return;
    SetDirectory(Root);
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
