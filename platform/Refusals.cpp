/*
 * Keeps one process-wide list with at most one errno per pair of operation and path; lookups
 * compare both and answer 0 when no entry matches.
 */
#include "platform/Refusals.h"

#include <vector>

namespace {

struct TRefusal {
    TFileOp Op;
    std::string Path;
    int Errno;
};

std::vector<TRefusal>& Refusals() {
    static std::vector<TRefusal> refusals;
    return refusals;
}

}  // namespace

void FileServices::Refuse(TFileOp Op, const std::string& Path, int Errno) {
    for (TRefusal& r : Refusals())
        if (r.Op == Op && r.Path == Path) {
            // Overwriting keeps the pair unique; storing 0 makes RefusalOf answer as for an
            // unlisted path.
            r.Errno = Errno;
            return;
        }
    Refusals().push_back({Op, Path, Errno});
}

void FileServices::ClearRefusals() {
    Refusals().clear();
}

int FileServices::RefusalOf(TFileOp Op, std::string_view Path) {
    for (const TRefusal& r : Refusals())
        if (r.Op == Op && r.Path == Path) return r.Errno;
    return 0;
}
