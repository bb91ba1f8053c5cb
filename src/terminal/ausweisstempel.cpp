#include "ausweisstempel.h"

#include "dataaccess/fberror.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/textutils.h"
#include "terminal/ztstechkonsolecore.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/zeitformat.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {
// The badge, its person and the person's last timed booking up to today, beside the server's clock.
const char *const kAusweisSql =
    "Select Datetimetostr(\"now\") Zeit, a.PERSONALNR, a.GUELTIGAB, a.GUELTIGBIS, a.GESPERRT, p.NAME1, "
    "b.DATUM, b.VON, b.BIS, b.ZEITART, b.KSTNR, b.KOSTENTRAEGER, b.STD, b.KG from RDB$DATABASE "
    "left join ZT_AUSWEIS a on a.AUSWEISNR = :A "
    "left join CM_PERSONAL p on p.PERSONALNR = a.PERSONALNR "
    "left join ZT_BUCHUNG b on b.GUID = (Select first 1 x.GUID from ZT_BUCHUNG x where x.PERSONALNR = a.PERSONALNR "
    "and x.DATUM <= cast(\"TODAY\" as date) and x.ZEITART <> \"FE\" and x.VON > \"01.01.2000\" "
    "and x.BIS > \"01.01.2000\" order by x.PERSONALNR desc, x.DATUM desc, x.VON desc)";
} // namespace

TAusweisStempel::TAusweisStempel(TZTStechkonsoleCore &core) : m_core(core), m_sql(new TsTable)
{
    m_sql->SetDatabase(core.Database());
}

TAusweisStempel::~TAusweisStempel()
{
    delete m_sql;
}

TAusweisAntwort TAusweisStempel::Stempeln(const QString &nummer)
{
    QVariant row;
    try {
        m_sql->ExecSQLVariant(QString::fromLatin1(kAusweisSql), QStringLiteral("A"), row, false, {}, nummer);
    } catch (const EFBError &e) {
        if (e.TableUnknown())
            return {false, QStringLiteral("In dieser Datenbank sind keine Ausweise eingerichtet (Tabelle ZT_AUSWEIS "
                                          "fehlt, \"ztdb upgrade\" legt sie an).\nBitte mit Bediener und Passwort "
                                          "anmelden."),
                    {}};
        if (e.ConnectionLost())
            return {false, QStringLiteral("Keine Verbindung zur Datenbank: der Ausweis kann nicht geprüft werden, es "
                                          "wurde nichts gebucht.\nBitte mit Bediener und Passwort anmelden."),
                    {}};
        throw;
    }
    const auto col = [&](const char *name) { return VarField(row, QString::fromLatin1(name)).toString(); };
    TDateTime zeit;
    if (!TryStrToDateTime(col("Zeit"), zeit))
        zeit = m_core.Context().Now();

    TAusweisZeile ausweis;
    ausweis.Gefunden = !col("PERSONALNR").isEmpty() && !col("NAME1").isEmpty();
    ausweis.PersonalNr = ToInt(col("PERSONALNR"));
    ausweis.GueltigAb = col("GUELTIGAB").isEmpty() ? TDateTime(0) : ToDateTime(col("GUELTIGAB"));
    ausweis.GueltigBis = col("GUELTIGBIS").isEmpty() ? TDateTime(0) : ToDateTime(col("GUELTIGBIS"));
    ausweis.Gesperrt = ToInt(col("GESPERRT")) != 0;
    const TAusweisStatus status = AusweisPruefen(ausweis, zeit);
    if (status != TAusweisStatus::Gueltig)
        return {false, AusweisAbweisung(status, nummer, ausweis, {}), {}};

    const TLetzteBuchung b = LetzteBuchungAus(row);
    TDateTime dayStart = 0;
    if (ToInt(b.KG) == 1) {
        // Whether the open clock-in is today's: the person's day start, as the state display asks it.
        TZTBerechnung &berechnung = *m_core.Context().Berechnung;
        if (m_core.Context().Tools)
            m_core.Context().Tools->LoadDayModels();
        berechnung.Berech_SetTages_Arbeitsplan(ausweis.PersonalNr, DateOf(zeit));
        const TDateTime tagesbeginn = berechnung.Berech_GetTM_Tagesbeginn();
        dayStart = BookingDayFor(zeit, tagesbeginn) + double(TimeOf(tagesbeginn));
    }
    const TAktuellerStand stand = EvaluateCurrentState(
        b, [this](const QString &zeitart) { return m_core.ZeitartBezeichnung(zeitart); },
        [](qint64 s) { return FormatSeconds(s); }, dayStart);
    const TAusweisBuchung art = AusweisBuchungsart(stand);
    if (art == TAusweisBuchung::GehtFehlt)
        return {false, AusweisAbweisung(status, nummer, ausweis, stand), {}};

    // The terminal books for the person of the badge, under its own name.
    const QString aendbed = BasisDef.GetVar(QStringLiteral("BED_PROG"));
    const QString terminal = BasisDef.GetVar(QStringLiteral("RechnerName"));
    QString command;
    if (art == TAusweisBuchung::Kommt) {
        TKommtBooking k;
        k.Personalnr = ausweis.PersonalNr;
        k.Von = zeit;
        k.KstNr = stand.Kostenstelle;
        k.Kostentraeger = stand.Kostentraeger;
        k.Zeitart = stand.ZeitartAuswahl;
        k.Aendbed = aendbed;
        k.Terminal = terminal;
        command = KommtCommand(k);
    } else {
        TGehtBooking g;
        g.Personalnr = ausweis.PersonalNr;
        g.Bis = zeit;
        g.Aendbed = aendbed;
        g.Terminal = terminal;
        command = GehtCommand(g);
    }
    const QString guid = m_core.SubmitBooking(command);
    return {true, AusweisGruss(art, col("NAME1"), zeit), guid};
}
