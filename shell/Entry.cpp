#include "shell/Entry.h"

#include "platform/Forms.h"
#include "shell/Main.h"
#include "shell/about.h"

int RunProgram(int& Argc, char** Argv) {
    Application->Initialize(Argc, Argv);
    Application->Title = "Quorbit";
    Application->HelpFile = "quorbit.hlp";
    Application->CreateForm(MainForm);
    Application->CreateForm(AboutBox);
    Application->Run();
    Application->Finalize();
    return 0;
}
