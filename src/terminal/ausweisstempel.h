#pragma once
#include <QString>

#include "terminal/ausweis.h"

class TsTable;
class TZTStechkonsoleCore;

// What the door shows after a badge was read.
struct TAusweisAntwort {
    bool Gebucht = false;
    QString Text;  // the greeting, or why nothing was booked
    QString Guid;  // the booking's journal entry, while it is on its way
};

// Clocking with a badge at the sign-on panel: one question to the server (its clock, the badge,
// the person and the last booking), the decision, and the booking through the terminal's one
// submission path, as a press of "Beginn" or "Ende" would send it.
class TAusweisStempel
{
public:
    explicit TAusweisStempel(TZTStechkonsoleCore &core);
    ~TAusweisStempel();

    TAusweisAntwort Stempeln(const QString &nummer);

private:
    TZTStechkonsoleCore &m_core;
    TsTable *m_sql;
};
