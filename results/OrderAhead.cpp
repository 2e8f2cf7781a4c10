#include "results/OrderAhead.h"

#include <pthread.h>

#include <new>
#include <system_error>
#include <utility>

#include "platform/Forms.h"
#include "platform/Threads.h"
#include "results/Ordering.h"

void TOrderAhead::Start(const TDirList& List, unsigned Threads) {
    Wait();
    FStarted = false;
    FDone = false;
    std::vector<std::uint32_t>().swap(FOrder);
    try {
        // The thread reads the records, never the list: its entries are
        // copied here, and let go once their keys have been taken, so that
        // it holds no more than the keys and the order while it sorts.
        std::vector<TDirData*> items = List.Raw();
        FArrangement = List.Arrangement();
        FThread = std::thread([this, items = std::move(items), Threads]() mutable {
            pthread_setname_np(pthread_self(), "quorbit-aside");
            // Memory still being given back as the sort starts (what the run
            // read the tree with) goes first: the keys and the order do not
            // add to it.
            WaitLetGoAside();
            try {
                std::vector<std::string_view> keys;
                keys.reserve(items.size());
                for (const TDirData* d : items) keys.emplace_back(d->Path);
                std::vector<TDirData*>().swap(items);
                bool tied = false;
                FOrder = ExchangeOrderByName(keys, &tied, Threads);
                FDone = !tied;
            } catch (const std::bad_alloc&) {
            }
            if (!FDone) std::vector<std::uint32_t>().swap(FOrder);
        });
        FStarted = true;
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
}

void TOrderAhead::Wait() {
    if (FThread.joinable()) FThread.join();
}

bool TOrderAhead::Take(const TDirList& List, std::vector<TDirData*>& Sorted) {
    if (!FStarted) return false;
    FStarted = false;
    bool taken = false;
    std::vector<TDirData*> sorted;
    // The records are put in that order beside the window as well: for a
    // list of millions, a read all over memory of tens of milliseconds.
    Application->WorkAside([&] {
        if (FThread.joinable()) FThread.join();
        std::vector<std::uint32_t> order;
        order.swap(FOrder);
        const std::vector<TDirData*>& items = List.Raw();
        if (!std::exchange(FDone, false) || List.Arrangement() != FArrangement || order.size() != items.size()) return;
        sorted.resize(items.size());
        for (std::size_t k = 0; k < order.size(); ++k) sorted[k] = items[order[k]];
        taken = true;
    });
    if (taken) Sorted.swap(sorted);
    return taken;
}
