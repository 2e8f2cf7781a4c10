// The program's entry.
#include "shell/Entry.h"

int main(int argc, char** argv) {
    return RunProgram(argc, argv);
}
