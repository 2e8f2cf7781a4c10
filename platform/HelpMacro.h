// The macro a help request carries (HELP_COMMAND), read. The engine runs one
// macro alone, JumpID. Nothing here uses Qt's widgets; nothing here keeps
// state.
#pragma once

#include <QString>

#include <optional>

// JumpID("File", "Context"): show the topic with that context string.
struct TJumpId {
    QString File;  // the name of the help file; empty, the file that is open
    QString Context;
};

// Text read as a JumpID macro: the name JumpID in any case, then its two
// arguments in parentheses, each in double quotes or in `' (a backslash
// makes the next character plain), separated by a comma, with white space
// anywhere between the parts. None when Text is another macro, has another
// form, or holds anything after the ')'.
std::optional<TJumpId> ReadJumpId(const QString& Text);
