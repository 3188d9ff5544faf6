#pragma once

#include <QString>

namespace Platform {
// Where a removable disk (a USB stick) shows up, when one is there; empty
// otherwise. Linux: the user's media folder; Windows: the first removable
// drive.
QString removableDiskFolder();
} // namespace Platform
