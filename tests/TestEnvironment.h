// What every test program sets up before Qt starts: a private runtime folder
// (0700) when the environment gives none.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

inline void UsePrivateRuntimeDir() {
    if (getenv("XDG_RUNTIME_DIR")) return;
    static const std::string dir = "/tmp/quorbit-test-runtime-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}
