#pragma once
#include <QString>
#include <QStringList>

#include "timedata/ztberechnung.h"

// What the calculation library reported for one command text.
struct TBerechErgebnis {
    TBerechFehlerArt Art = TBerechFehlerArt::Keiner;
    QStringList Fehler;
    bool Gebucht() const { return Art == TBerechFehlerArt::Keiner; }
    // The library's reasons in one text.
    QString Grund() const
    {
        if (!Fehler.isEmpty())
            return Fehler.join(QStringLiteral("; "));
        return QStringLiteral("Die Berechnung hat keinen Grund genannt.");
    }
};
