// The drive box and the directory list.
//
// A drive is a mounted volume that holds data, named by its root path ("/",
// "/home", "/media/usb"). The two controls are not linked: the program passes
// the drive box's Drive on to the directory list itself.
#pragma once

#include <string>
#include <vector>

#include "platform/Controls.h"

struct TDriveInfo {
    std::string Root;   // mount point
    std::string Label;  // what the box shows
};

class TDriveComboBox : public TControl {
public:
    explicit TDriveComboBox(TWinControl* Parent);
    // Raised when the user selects a drive other than the selected one, and
    // once when the box first fills its list (when it is first shown), with
    // the drive it already has.
    TNotifyEvent OnChange;
    // The selected drive's root path.
    const std::string& Drive() const { return FDrive; }
    const std::vector<TDriveInfo>& Drives() const { return FDrives; }
    // What a selection of the user does.
    void UserSelect(const std::string& Root);
    // Fills the list (done on first show); raises OnChange once.
    void FillList();
    bool Filled() const { return FFilled; }

    // The volumes of the system (test seam: tests may replace the list).
    static std::vector<TDriveInfo> (*ListDrives)();
    static std::vector<TDriveInfo> SystemDrives();
    // The root of the volume that holds Path, among the given drives.
    static std::string DriveOf(const std::string& Path, const std::vector<TDriveInfo>& Drives);

private:
    void ShowList();
    std::vector<TDriveInfo> FDrives;
    std::string FDrive;
    bool FFilled = false;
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
    // Opens Value: makes it current (EInOutError when the system refuses;
    // then nothing changes), rebuilds the items and raises OnChange.
    void SetDirectory(const std::string& Value);
    // A drive other than the open one opens that drive's root; the drive
    // already open does nothing.
    void SetDrive(const std::string& Root);
    std::string Drive() const;
    void SetItemHeight(int Value);
    // The items: the open directory's ancestors, itself, its subdirectories.
    const std::vector<std::string>& ItemPaths() const { return FItemPaths; }
    // What a double-click or Enter on item Index does.
    void OpenItem(int Index);

private:
    void Rebuild();
    std::string FDirectory;
    std::vector<std::string> FItemPaths;
};
