#include "tstable.h"

// Record and operator locks. Until the lock procedure is wired in, nothing is locked and every
// request is granted.

bool TsCustomTable::LockRecord(const QString &datei, const QString &referenz)
{
    Q_UNUSED(datei);
    Q_UNUSED(referenz);
    LastLockError = 0;
    return true;
}

bool TsCustomTable::UnlockRecord(const QString &datei, const QString &referenz)
{
    Q_UNUSED(datei);
    Q_UNUSED(referenz);
    LastLockError = 0;
    return true;
}
