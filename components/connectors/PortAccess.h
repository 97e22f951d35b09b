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

// When a port could not be opened because this user may not open its
// device: what to do about it on Linux, naming the device's group (on
// Debian "dialout"). Empty when the device is missing or may be opened.
QString permissionAdvice(const QString& port, const MayOpen& mayOpen = mayOpenForReadWrite);

} // namespace Hvd::Weft::Components::PortAccess
