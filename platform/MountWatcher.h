// Notice of mounts and unmounts, for the drive box: the one part of the
// volumes that works through the event loop (the rule of which mounts are
// volumes is Volumes.h, which knows nothing of Qt).
#pragma once

#include <functional>
#include <memory>

// Watches the mount table: OnChange is called, through the dispatch, after
// something was mounted or unmounted; it never counts as a handler that
// waited (TApplication::HandlerRuns), however long it takes. The kernel signals a change of the
// table to poll() as an exceptional condition on the open file; nothing is
// read and nothing runs while the table stays as it is (no timer). Owns the
// open table and its notifier; made and used on the GUI thread.
class TMountWatcher {
public:
    explicit TMountWatcher(std::function<void()> OnChange);
    ~TMountWatcher();
    TMountWatcher(const TMountWatcher&) = delete;
    TMountWatcher& operator=(const TMountWatcher&) = delete;
    // Whether the table could be opened and is watched.
    bool Watching() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
