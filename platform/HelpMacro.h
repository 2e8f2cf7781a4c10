// The macro a help request carries (HELP_COMMAND): made by the application's
// help request, read by the engine. The engine runs one macro alone, JumpID.
// Nothing here uses Qt's widgets; nothing here keeps state.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

// JumpID("File", "Context"): show the topic with that context string.
struct TJumpId {
    QString File;  // the name of the help file; empty, the file that is open
    QString Context;
};

// The longest macro text a request carries, in bytes.
constexpr std::size_t MacroLimit = 255;

// The macro JumpID("File","Context"), cut to its first MacroLimit bytes. File
// and Context go in as they are, nothing escaped: a context string (letters,
// digits, '_' and '.') reads back with ReadJumpId as it was given while the
// text fits, and a text that was cut reads as no macro. A '"' or a '\' in
// either is read by ReadJumpId's rules, and reads back otherwise: as another
// name, or as no macro.
std::string MakeJumpId(const std::string& File, const std::string& Context);

// Text read as a JumpID macro: the name JumpID in any case, then its two
// arguments in parentheses, each in double quotes or in `' (a backslash
// makes the next character plain), separated by a comma, with white space
// anywhere between the parts. None when Text is another macro, has another
// form, or holds anything after the ')'.
std::optional<TJumpId> ReadJumpId(const QString& Text);
