/*
 * Counts the living cursor objects and calls the installed handler with true when the first one is
 * made and with false when the last one goes.
 */
#include "dataaccess/sqlwaitcursor.h"

namespace {
TSqlWaitHandler &Handler()
{
    static TSqlWaitHandler handler;
    return handler;
}
int depth = 0;
}  // namespace

TSqlWaitHandler SetSqlWaitHandler(TSqlWaitHandler handler)
{
    TSqlWaitHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

TsSqlWaitCursor::TsSqlWaitCursor()
{
    if (depth++ == 0 && Handler())
        Handler()(true);
}

TsSqlWaitCursor::~TsSqlWaitCursor()
{
    if (--depth == 0 && Handler())
        Handler()(false);
}
