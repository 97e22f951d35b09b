#pragma once

#include <QString>
#include <QStringList>

namespace Hvd::Weft::Components
{

// Where the programs find the files they read at run time (schemas,
// catalogues, manuals) and where they keep their logs, wherever they are
// started from: the build's bin/, an installed prefix, a desktop launcher.
// Nothing here is an absolute path fixed at build time: an installed tree
// is found relative to the executable, so a relocated prefix works too.
namespace ProgramFolders
{

// The package's folder name under share/ and share/doc/.
inline constexpr const char* packageName = "orvik-rescaler";
// The per-user folder below the state home that holds the logs.
inline constexpr const char* stateFolderName = "OrvikRescaler";

// The folders looked in, in order, each once: the working folder, the
// executable's folder, the installed data folder and the installed
// documentation folder (../share/<package>/ and ../share/doc/<package>/
// from the executable's folder).
QStringList searchFolders(const QString& workingFolder, const QString& executableFolder);
// The same for this process.
QStringList searchFolders();

// The absolute path of `relativePath` in the first of `folders` that has
// it; empty when none has.
QString find(const QString& relativePath, const QStringList& folders);

// The per-user state folder for logs: $XDG_STATE_HOME/OrvikRescaler when
// that variable holds an absolute path, else ~/.local/state/OrvikRescaler.
// Not created here.
QString userStateFolder();

// `fileName` in the per-user state folder, which is created if missing.
QString userStateFile(const QString& fileName);

// `fileName` in the working folder when a file can be created or appended
// to there, otherwise userStateFile(fileName).
QString logFileIn(const QString& workingFolder, const QString& fileName);

} // namespace ProgramFolders

} // namespace Hvd::Weft::Components
