#include "platform/Help.h"

int HelpEngineRequest(TForm*, const std::string&, int, const std::string&) { return 0; }
