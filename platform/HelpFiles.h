// Where a help file is found, and its text read. The current directory is
// never asked: an analysis moves it around. Nothing here uses Qt's widgets;
// nothing here keeps state.
#pragma once

#include <QString>

#include <vector>

// The folders a help file named without one is looked for in, in order and
// each once: the program's own, the data folder of an installed copy found
// from the program's place, and the data folder the build was made for.
std::vector<QString> HelpFolders();

struct THelpLookup {
    QString Path;                // where the file is; empty when nowhere
    std::vector<QString> Tried;  // the folders looked in, in order
};

// Looks for the file Name: an absolute name only where it says, any other in
// each of Folders in turn until it is found. An empty Name is looked for
// nowhere; a folder of that name does not count.
THelpLookup FindHelpFile(const QString& Name, const std::vector<QString>& Folders);

// The largest help file read.
constexpr qint64 MaxHelpFileSize = 1 << 20;

// The text of the file at Path, read as UTF-8; false when it cannot be read
// or is larger than MaxHelpFileSize.
bool ReadHelpText(const QString& Path, QString& Text);
