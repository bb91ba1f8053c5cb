#pragma once
#include <QString>

// One line on standard error (the journal under systemd): what the service booked, refused or met.
void ServiceLog(const QString &line);
