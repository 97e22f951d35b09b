#include "components/logging/LocalizedFileOpener.h"

#include "logging/Logger.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace Hvd::Weft::Components
{

QString LocalizedFileOpener::localizedName(const QString& baseName, std::optional<char> separator,
                                           const QString& extension)
{
    QString name = baseName;
    if (separator)
        name += QChar::fromLatin1(*separator);
    return name + QLocale::languageToCode(QLocale().language()) + extension;
}

QDir LocalizedFileOpener::documentFolder(const QStringList& directories, const QDir& otherwise,
                                         const QString& baseName, std::optional<char> separator,
                                         const QString& extension)
{
    for (const QString& name : {localizedName(baseName, separator, extension), baseName + extension})
    {
        for (const QString& directory : directories)
        {
            if (QFileInfo(QDir(directory), name).isFile())
                return QDir(directory);
        }
    }
    return otherwise;
}

bool LocalizedFileOpener::openFile(const QDir& directory, const QString& baseName,
                                   std::optional<char> separator, const QString& extension)
{
    filePath = localizedName(baseName, separator, extension);

    if (!directory.exists(filePath))
    {
        Logger::warn("File {} does not exist, trying fallback", filePath.toStdString());
        filePath = baseName + extension;
    }

    if (directory.exists(filePath))
    {
        filePath = directory.absoluteFilePath(filePath);
        if (doOpenFile(filePath))
            return true;
        Logger::error("Could not open file {}", QDir::toNativeSeparators(filePath).toStdString());
        return false;
    }

    filePath = directory.absoluteFilePath(filePath);
    Logger::warn("File {} does not exist", filePath.toStdString());
    return false;
}

bool DesktopLocalizedFileOpener::doOpenFile(const QString& path)
{
    return QDesktopServices::openUrl(QUrl("file:" + path));
}

} // namespace Hvd::Weft::Components
