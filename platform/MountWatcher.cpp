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
    QObject::connect(FImpl->Notifier.get(), &QSocketNotifier::activated,
                     [OnChange = std::move(OnChange)] { Dispatch(OnChange); });
}

TMountWatcher::~TMountWatcher() {
    FImpl->Notifier.reset();
}

bool TMountWatcher::Watching() const {
    return FImpl->Notifier != nullptr;
}
