#include "components/connectors/PortAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Hvd::Weft::Components::PortAccess
{

namespace
{

QString groupName(gid_t id)
{
    std::vector<char> buffer(16384);
    struct group entry
    {
    };
    struct group* found = nullptr;
    if (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(id);
}

// The user this process runs as: its name and primary group.
struct User
{
    std::string name;
    gid_t group = 0;
};

std::optional<User> currentUser()
{
    std::vector<char> buffer(16384);
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return User{found->pw_name, found->pw_gid};
}

QString userName()
{
    const std::optional<User> user = currentUser();
    return user ? QString::fromLocal8Bit(user->name.c_str()) : QStringLiteral("$USER");
}

} // namespace

QString devicePath(const QString& port)
{
    if (port.contains(QLatin1Char('/')))
        return port;
    return QStringLiteral("/dev/") + port;
}

bool mayOpenForReadWrite(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0 || errno != EACCES;
}

bool isListedInGroup(unsigned groupId)
{
    const std::optional<User> user = currentUser();
    if (!user)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(user->name.c_str(), user->group, groups.data(), &count) < 0)
        groups.resize(static_cast<std::size_t>(count));
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), static_cast<gid_t>(groupId)) != groups.end();
}

QString permissionAdvice(const QString& port, const MayOpen& mayOpen, const ListedInGroup& listedInGroup)
{
    const QString path = devicePath(port);
    struct stat device
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &device) != 0 || mayOpen(path))
        return {};
    const QString shown = QDir::toNativeSeparators(path);
    const QString group = groupName(device.st_gid);
    // Joining a group that may not read and write the device would not help.
    if ((device.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return QCoreApplication::translate(
                   "PortAccess", "You may not open %1: neither your user nor its group \"%2\" may read "
                                 "and write it. Ask the administrator of this computer for access to "
                                 "the port.")
            .arg(shown, group);
    // Joined already, but this login still has the groups it began with.
    if (listedInGroup(device.st_gid))
        return QCoreApplication::translate(
                   "PortAccess", "You may not open %1 yet: your user is in its group \"%2\", but this "
                                 "login began before it joined. Log out and in again (or restart), "
                                 "then try again.")
            .arg(shown, group);
    return QCoreApplication::translate(
               "PortAccess", "You may not open %1: it belongs to the group \"%2\", and your user is not a "
                             "member. Add your user to that group:\n"
                             "  sudo usermod -aG %2 %3\n"
                             "then log out and in again (or restart) for the membership to take effect.")
        .arg(shown, group, userName());
}

} // namespace Hvd::Weft::Components::PortAccess
