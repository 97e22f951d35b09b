#pragma once

#include <QString>

#include <functional>

namespace Hvd::Weft::Components::PortAccess
{

// The device file of a port: "ttyUSB0" is /dev/ttyUSB0, a path stays as it is.
QString devicePath(const QString& port);

// Whether this user may open `path` for reading and writing; false only for
// a refusal of permission (a missing device is another failure).
using MayOpen = std::function<bool(const QString& path)>;
bool mayOpenForReadWrite(const QString& path);

// Whether this user is listed in the group with that id in the group
// database, whatever groups the running login has.
using ListedInGroup = std::function<bool(unsigned groupId)>;
bool isListedInGroup(unsigned groupId);

// When a port could not be opened because this user may not open its
// device: what to do about it on Linux. Joining the device's group (on
// Debian "dialout") where that group may read and write it, logging in
// again where the user has joined it since this login began, asking the
// administrator otherwise. Empty when the device is missing or may be
// opened.
QString permissionAdvice(const QString& port, const MayOpen& mayOpen = mayOpenForReadWrite,
                         const ListedInGroup& listedInGroup = isListedInGroup);

} // namespace Hvd::Weft::Components::PortAccess
