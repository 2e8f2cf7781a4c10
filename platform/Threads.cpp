#include "platform/Threads.h"

#include <sched.h>

#include <algorithm>
#include <thread>

int CoresAvailable() {
    int cores = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    const int machine = int(std::thread::hardware_concurrency());
    if (machine > 0 && (cores <= 0 || machine < cores)) cores = machine;
    return std::max(cores, 1);
}
