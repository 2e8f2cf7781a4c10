#include "shell/Entry.h"

#include <unistd.h>

#include <cstdio>

#include "platform/DiskCalls.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"
#include "shell/about.h"

int RunProgram(int& Argc, char** Argv) {
    // The start-up directory stays the program's current directory; the
    // process itself holds no volume busy.
    LeaveProcessCurrentDir();
    Application->Initialize(Argc, Argv);
    Application->Title = "Quorbit";
    Application->HelpFile = "quorbit.hlp";
    Application->CreateForm(MainForm);
    Application->CreateForm(AboutBox);
    Application->Run();
    Application->Finalize();
    // A thread still waiting on a disk that stopped answering would be
    // waited for by the ordinary exit, and could wake into what the exit
    // has torn down: the program ends here instead, the window long gone.
    if (ThreadsLeftOnDisk() > 0) {
        std::fflush(nullptr);
        _exit(0);
    }
    return 0;
}
