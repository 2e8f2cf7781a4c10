/*
 * Builds the ordered list of folders to search, looks for a help file in them and reads its text.
 * The results feed each other: HelpFolders gives FindHelpFile its folders, and the path found goes
 * to ReadHelpText. A failed search still reports where it looked.
 */
#include "platform/HelpFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

std::vector<QString> HelpFolders() {
    std::vector<QString> folders;
    const QString programDir = QCoreApplication::applicationDirPath();
    folders.push_back(programDir);
#ifdef QUORBIT_DATADIR_FROM_BINDIR
    // An installed copy finds its data folder from where it was installed,
    // whatever prefix it was given.
    folders.push_back(QDir::cleanPath(programDir + u'/' + QStringLiteral(QUORBIT_DATADIR_FROM_BINDIR)));
#endif
#ifdef QUORBIT_DATADIR
    folders.push_back(QDir::cleanPath(QStringLiteral(QUORBIT_DATADIR)));
#endif
    // Paths are compared as text and the first of equals stays, so the search order holds.
    std::vector<QString> unique;
    for (const QString& f : folders)
        if (std::find(unique.begin(), unique.end(), f) == unique.end()) unique.push_back(f);
    return unique;
}

THelpLookup FindHelpFile(const QString& Name, const std::vector<QString>& Folders) {
    THelpLookup found;
    if (Name.isEmpty()) return found;
    if (QFileInfo(Name).isAbsolute()) {
        found.Tried.push_back(QFileInfo(Name).absolutePath());
        if (QFileInfo(Name).isFile()) found.Path = Name;
        return found;
    }
    for (const QString& folder : Folders) {
        found.Tried.push_back(folder);
        const QString candidate = folder + u'/' + Name;
        if (QFileInfo(candidate).isFile()) {
            // The first match wins, and Tried then ends with its folder.
            found.Path = candidate;
            break;
        }
    }
    return found;
}

bool ReadHelpText(const QString& Path, QString& Text) {
    QFile file(Path);
    // The size is checked before readAll, so an oversized file is never loaded; Text is untouched
    // on failure.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxHelpFileSize) return false;
    Text = QString::fromUtf8(file.readAll());
    return true;
}
