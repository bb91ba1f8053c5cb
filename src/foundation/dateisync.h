#pragma once
#include <QString>

// A new or renamed file is durable only once its directory entry is: fsync of the directory.
bool SyncDirectory(const QString &dir);
