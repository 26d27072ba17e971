#pragma once

#include <QString>

#include <string>

namespace tavolt {

// The folder of the running executable; relative project paths resolve against it, never the
// working directory.
QString executableFolder();
QString resolveAgainst(const QString& folder, const std::string& path);

}  // namespace tavolt
