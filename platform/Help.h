// The help engine: opens the help file and shows its topics in a help window
// of its own (platform/HelpWindow), read by platform/HelpFormat and found by
// platform/HelpFiles. The engine's one window is made at its first request
// and kept, hidden when it is closed, until the Qt application ends.
#pragma once

#include <string>

class TForm;

// The commands of a request.
enum THelpCommand : int {
    // Opens File at its contents topic; Data is empty. A file that cannot be
    // found, read or taken as a help file leaves the window saying why, with
    // no file open, and the request refused.
    HELP_CONTENTS = 3,
    // Runs the macro in Data (platform/HelpMacro) in File, which must be the
    // file that is open, by the same name: JumpID("","Topic") shows the topic
    // with that context string, and the topic shown until then is where Back
    // leads. Anything else is refused, and the window stays as it was.
    HELP_COMMAND = 0x0102,
};

// A request to the help engine, from Window (the help window is shown beside
// it the first time). Returns non-zero when the request was accepted, 0 when
// not (a command it does not know, or no Qt application).
int HelpEngineRequest(TForm* Window, const std::string& File, int Command, const std::string& Data);
