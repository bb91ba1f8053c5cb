/*
 * Writes prefixed lines to stderr in the local 8-bit encoding, flushing after each.
 */
#include "ztservicelog.h"

#include <cstdio>

void ServiceLog(const QString &line)
{
    std::fputs(("ztservice: " + line + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}
