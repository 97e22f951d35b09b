#include "components/logging/ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace Hvd::Weft::Components::ProgramFolders
{

QStringList searchFolders(const QString& workingFolder, const QString& executableFolder)
{
    const QDir executable(executableFolder);
    const QString share = QStringLiteral("../share/");
    const QStringList candidates{
        workingFolder,
        executableFolder,
        executable.filePath(share + QLatin1String(packageName)),
        executable.filePath(share + QStringLiteral("doc/") + QLatin1String(packageName)),
    };
    QStringList folders;
    for (const QString& candidate : candidates)
    {
        if (candidate.isEmpty())
            continue;
        const QString folder = QDir::cleanPath(QDir(candidate).absolutePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QStringList searchFolders()
{
    return searchFolders(QDir::currentPath(), QCoreApplication::applicationDirPath());
}

QString find(const QString& relativePath, const QStringList& folders)
{
    for (const QString& folder : folders)
    {
        const QFileInfo file(QDir(folder), relativePath);
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}

QString userStateFolder()
{
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative state home is not meant to be used; fall back as if unset.
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(stateFolderName));
}

QString userStateFile(const QString& fileName)
{
    const QString state = userStateFolder();
    QDir().mkpath(state);
    return QDir(state).filePath(fileName);
}

QString logFileIn(const QString& workingFolder, const QString& fileName)
{
    // The folder must take new files as well: a rotation renames the log.
    const QFileInfo inWorking(QDir(workingFolder), fileName);
    const bool usable =
        (!inWorking.exists() || (inWorking.isFile() && inWorking.isWritable())) &&
        ::access(QFile::encodeName(QDir(workingFolder).absolutePath()).constData(), W_OK | X_OK) == 0;
    return usable ? inWorking.absoluteFilePath() : userStateFile(fileName);
}

} // namespace Hvd::Weft::Components::ProgramFolders
