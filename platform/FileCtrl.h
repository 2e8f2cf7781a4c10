// The drive box and the directory list.
//
// A drive is a mounted volume that holds data, named by its root path ("/",
// "/home", "/media/usb"); which mounts are volumes is the rule of
// ChooseVolumes (Volumes.h). The two controls are not linked: the program
// passes the drive box's Drive on to the directory list itself, and the
// directory list's Drive on to the drive box.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Controls.h"

class TMountWatcher;
struct TMountEntry;

struct TDriveInfo {
    std::string Root;   // mount point
    std::string Label;  // what the box shows
    // Further mount points of the same volume (its bind mounts): a path
    // below one of them lies on this drive.
    std::vector<std::string> Also = {};
    // The volume's name in the label, and whether the label shows its size
    // once its size query answers.
    std::string Name = {};
    bool AsksSize = false;
};

struct TVolumeFigures;

class TDriveComboBox : public TControl {
public:
    explicit TDriveComboBox(TWinControl* Parent);
    ~TDriveComboBox() override;
    // Raised when the user selects a drive other than the selected one, and
    // once when the box first fills its list (when it is first shown), with
    // the drive it already has. A change of the mounted volumes raises
    // nothing.
    TNotifyEvent OnChange;
    // The selected drive's root path.
    const std::string& Drive() const { return FDrive; }
    const std::vector<TDriveInfo>& Drives() const { return FDrives; }
    // What a selection of the user does: a listed drive other than the
    // selected one becomes the selected one and OnChange is raised.
    void UserSelect(const std::string& Root);
    // Fills the list (done on first show); raises OnChange once.
    void FillList();
    bool Filled() const { return FFilled; }
    // Reads the volumes again. The selected drive stays selected and listed
    // even when it is no longer mounted, until another is selected.
    void Refresh();
    // Whether mounts and unmounts are followed while the program runs.
    bool Watching() const;

    // The volumes of the system (test seam: tests may replace the list).
    static std::vector<TDriveInfo> (*ListDrives)();
    // The mount table SystemDrives chooses the volumes from: the system's,
    // Volumes::ReadMountTable (test seam: a test gives the box a table of its
    // own mounts, so that no other volume of the machine is asked anything).
    static std::vector<TMountEntry> (*ReadMounts)();
    // The volumes of the table ReadMounts gives, each labelled with its size
    // where its size query (a disk call, made for all at once) answered
    // within a few milliseconds; the others show theirs once it answers.
    static std::vector<TDriveInfo> SystemDrives();
    // The root of the drive that holds Path, among the given drives: the
    // nearest Root or Also at or above it; "" when none holds it.
    static std::string DriveOf(const std::string& Path, const std::vector<TDriveInfo>& Drives);

    // internal: the list is shown and the user may be picking in it.
    void PopupClosed();
    bool FPopupOpen = false;

private:
    void ShowList();
    void MountsChanged();
    // A size query answered late: every box shows the size.
    static void SizeAnswered(const std::string& Root, const TVolumeFigures& Figures);
    void ShowSize(const std::string& Root, std::int64_t Size);
    std::vector<TDriveInfo> FDrives;
    std::string FDrive;
    std::string FGone;  // the selected drive kept listed after it went
    bool FFilled = false;
    bool FRefreshPending = false;
    std::unique_ptr<TMountWatcher> FWatcher;
};

class TDirectoryListBox : public TControl {
public:
    explicit TDirectoryListBox(TWinControl* Parent);
    // Raised after Directory has changed (the new directory is current and the
    // items are rebuilt); never when the list is made, never when the
    // directory asked for is the one already open.
    TNotifyEvent OnChange;
    // The open directory in the form the current directory has.
    const std::string& Directory() const { return FDirectory; }
    // Opens Value: makes it current (EInOutError when the system refuses, or
    // the disk does not answer in time; then nothing changes), rebuilds the
    // items and raises OnChange.
    void SetDirectory(const std::string& Value);
    // A drive other than the open one opens that drive's root; the drive
    // already open does nothing. A drive that is no longer mounted raises
    // EInOutError (and nothing changes).
    void SetDrive(const std::string& Root);
    // The drive of the open directory, as the drives were when it was opened.
    const std::string& Drive() const { return FDrive; }
    void SetItemHeight(int Value);
    // The items: the open directory's ancestors, itself, its subdirectories.
    const std::vector<std::string>& ItemPaths() const { return FItemPaths; }
    // What a double-click or Enter on item Index does.
    void OpenItem(int Index);

private:
    void Open(const std::string& Value);
    // The items for the open directory and its subdirectories, in name order.
    void Rebuild(const std::vector<std::string>& Children);
    std::string FDirectory;
    std::string FDrive;
    std::vector<std::string> FItemPaths;
};
