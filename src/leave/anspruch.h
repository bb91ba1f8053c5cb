#pragma once
#include <QList>
#include <QMap>
#include <optional>

#include "leave/tagzelle.h"

// The leave account of one year (ZT_ZEITTYP): days, TAGE and GEPLANT counting half days.
struct TUrlaubskonto {
    double VORJAHR = 0;
    double ANSPRUCH = 0;
    double VERFALLEN = 0;
    qint32 TAGE = 0;
    qint32 GEPLANT = 0;
};
using TUrlaubskonten = QMap<int, TUrlaubskonto>;  // by year; a missing year has no account row

QString AccountSql();
// The accounts of the request's person and time type for the years asked (one statement each).
TUrlaubskonten LoadAccounts(TsDatabase &db, const TKalenderAntrag &antrag, const QList<int> &jahre);

// One record of TM_Info: a year's column of the entitlement overview. Empty fields stay empty.
struct TInfoSatz {
    int Jahr = 0;
    std::optional<double> Vorjahr;
    std::optional<double> Anspruch;
    std::optional<double> Verfallen;
    std::optional<double> Genommen;
    std::optional<double> Geplant;
    std::optional<double> Beantragt;
    std::optional<double> Rest;
};

struct TAnspruchErgebnis {
    QList<TInfoSatz> TM_Info;
    bool DatenKorrigiert = false;  // VON or BIS of the edited request was moved
};

// The entitlement overview of the current year (that of today) and the next for the request.
// editing: the request is being edited or inserted; then a VON before tomorrow moves to tomorrow
// and a BIS before VON to VON, in antrag itself (the caller writes them back).
TAnspruchErgebnis CalcEntitlement(TKalenderAntrag &antrag, bool editing, TDateTime today,
                                  const TCheckDaten &check, const TUrlaubskonten &konten);
