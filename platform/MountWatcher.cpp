#include "platform/MountWatcher.h"

#include <fcntl.h>

#include <QSocketNotifier>

#include "platform/Directory.h"
#include "platform/Forms.h"
#include "platform/Volumes.h"

struct TMountWatcher::TImpl {
    TFd Fd;
    std::unique_ptr<QSocketNotifier> Notifier;  // goes before the descriptor it watches
};

TMountWatcher::TMountWatcher(std::function<void()> OnChange) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Fd.Reset(open(Volumes::MountTable, O_RDONLY | O_CLOEXEC));
    if (!FImpl->Fd.Valid()) return;
    // The kernel reports a changed table once to each poll() of the open
    // file, as an exceptional condition; reading is always possible and is
    // not watched.
    FImpl->Notifier = std::make_unique<QSocketNotifier>(FImpl->Fd.Get(), QSocketNotifier::Exception);
    // The notice comes from the kernel, for a mount anywhere on the machine,
    // not from the user, and the drive box's refresh dispatches nothing
    // while it waits for the volumes: counted as a handler that waited (on a
    // busy machine its volumes' wait runs out), it had a run look up every
    // path again on the disk threads after each mount another program made.
    QObject::connect(FImpl->Notifier.get(), &QSocketNotifier::activated,
                     [OnChange = std::move(OnChange)] { Dispatch(OnChange, TCounted::Never); });
}

TMountWatcher::~TMountWatcher() {
    FImpl->Notifier.reset();
}

bool TMountWatcher::Watching() const {
    return FImpl->Notifier != nullptr;
}
