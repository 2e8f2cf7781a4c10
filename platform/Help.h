// The help engine: opens the help file and shows its topics in a help window
// of its own.
#pragma once

#include <string>

class TForm;

// A request to the help engine. Command 3 (contents, Data empty) opens File at
// its contents topic; command 0x0102 runs the macro in Data in the file that
// is open (JumpID("","Topic") shows the topic with that context string).
// Returns non-zero when the request was accepted, 0 when not.
int HelpEngineRequest(TForm* Window, const std::string& File, int Command, const std::string& Data);
