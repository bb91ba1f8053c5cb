#pragma once
#include <functional>

// The SQL-wait cursor while a statement runs. The data access layer has no window code: the
// window layer installs a handler (true: show the wait cursor, false: restore). Nested uses
// call the handler once for the outermost.
using TSqlWaitHandler = std::function<void(bool busy)>;
TSqlWaitHandler SetSqlWaitHandler(TSqlWaitHandler handler);  // returns the one it replaces

class TsSqlWaitCursor
{
public:
    TsSqlWaitCursor();
    ~TsSqlWaitCursor();
    TsSqlWaitCursor(const TsSqlWaitCursor &) = delete;
    TsSqlWaitCursor &operator=(const TsSqlWaitCursor &) = delete;
};
