// The program's entry.
#include "platform/Forms.h"
#include "shell/Main.h"
#include "shell/about.h"

int main(int argc, char** argv) {
    Application->Initialize(argc, argv);
    Application->Title = "Quorbit";
    Application->HelpFile = "quorbit.hlp";
    Application->CreateForm(MainForm);
    Application->CreateForm(AboutBox);
    Application->Run();
    Application->Finalize();
    return 0;
}
