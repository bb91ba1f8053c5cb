/*
 * Turns a badge number into a clock-in, a clock-out or a refusal text. Stempeln queues the number;
 * Naechster takes one at a time and either reads the server or answers from the local copy. After
 * a read, Gelesen first hands the server's clock offset, the day start and the last booking to the
 * core and the copy, then decides. Both ways meet in Buchen, which checks the badge, adds the
 * commands still on their way, evaluates the person's state and submits the booking. While m_liest
 * is set no further badge is started, which keeps the answers in order.
 */
#include "ausweisstempel.h"

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsquery.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"
#include "terminal/leser.h"
#include "terminal/lokalekopie.h"
#include "terminal/ztstechkonsolecore.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/zeitformat.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {
// The badge, its person and the person's last timed booking up to today, beside the server's clock.
const char *const kAusweisSql =
    "Select Datetimetostr(\"now\") Zeit, a.PERSONALNR, a.GUELTIGAB, a.GUELTIGBIS, a.GESPERRT, p.NAME1, p.EINTRITT, p.AUSTRITT, "
    "b.DATUM, b.VON, b.BIS, b.ZEITART, b.KSTNR, b.KOSTENTRAEGER, b.STD, b.KG%1 from RDB$DATABASE "
    "left join ZT_AUSWEIS a on a.AUSWEISNR = :A "
    "left join CM_PERSONAL p on p.PERSONALNR = a.PERSONALNR "
    "left join ZT_BUCHUNG b on b.GUID = (Select first 1 x.GUID from ZT_BUCHUNG x where x.PERSONALNR = a.PERSONALNR "
    "and x.DATUM <= cast(\"TODAY\" as date) and x.ZEITART <> \"FE\" and x.VON > \"01.01.2000\" "
    "and x.BIS > \"01.01.2000\" order by x.PERSONALNR desc, x.DATUM desc, x.VON desc)";
// In queue mode the person's commands still waiting for the booking service, one per line.
const char *const kWartendSql =
    ", (Select list(s.BUCHUNG, ascii_char(10)) from ZT_SERVICE s where s.BUCHUNG containing "
    "('|Personalnr=' || a.PERSONALNR || '|')) WARTEND";

// Press time of a queued command: Von if it can be read, else BIS, else 0. Gelesen uses it as
// Gedrueckt, and UnterwegsVon sorts by that, so a command without a readable time comes before all
// timed ones.
TDateTime BefehlsZeit(const QString &befehl)
{
    const TBookingFields f(befehl);
    bool ok = false;
    for (const char *key : {"Von", "BIS"}) {
        const TDateTime t = f.DateTimeValue(QString::fromLatin1(key), &ok);
        if (ok)
            return t;
    }
    return 0;
}
}  // namespace

TAusweisStempel::TAusweisStempel(TZTStechkonsoleCore &core, QObject *parent) : QObject(parent), m_core(core) {}

TAusweisStempel::~TAusweisStempel() = default;

// Without the server the answer is emitted before this returns; with it, later from the read's
// callback. The number joins the queue even when nothing is being read, so Naechster has one place
// to take from.
void TAusweisStempel::Stempeln(const QString &nummer)
{
    m_warten.append(nummer);
    if (!m_liest)
        Naechster();
}

void TAusweisStempel::Naechster()
{
    while (!m_liest && !m_warten.isEmpty()) {
        const QString nummer = m_warten.takeFirst();
        // An answer from the copy is complete at once, so the loop goes straight on to the next
        // badge. A read sets m_liest instead, which ends the loop until the callback calls
        // Naechster again.
        if (!m_core.Online() || !m_core.Leser()) {
            emit Beantwortet(AusDerKopie(nummer));
            continue;
        }
        m_liest = true;
        // The query starts from RDB$DATABASE and only left joins the rest, so the server's clock
        // comes back even for an unknown badge. The WARTEND column is put in for %1 only when
        // ZTService is "1".
        const QString sql = QString::fromLatin1(kAusweisSql)
                                .arg(m_core.Konfiguration().ZTService == QLatin1String("1")
                                         ? QString::fromLatin1(kWartendSql)
                                         : QString());
        TZTBerechnung *berechnung = m_core.Context().Berechnung;
        m_core.Leser()->Lesen(
            [sql, nummer, berechnung](TsDatabase &db) {
                QVariant row;
                LookupSQLVariant(db, sql, QStringLiteral("A"), row, nummer);
                // An open clock-in is judged by the person's day start: asked here, beside the
                // window, and not for long while the library is busy booking.
                QVariant tagesbeginn;
                if (ToInt(VarField(row, QStringLiteral("KG")).toString()) == 1) {
                    TDateTime zeit;
                    // If the server's clock text cannot be parsed, this computer's clock picks the
                    // day to ask for.
                    if (!TryStrToDateTime(VarField(row, QStringLiteral("Zeit")).toString(), zeit))
                        zeit = Now();
                    // Must stay a named object: it lives to the end of this block and so spans the
                    // Tagesbeginn call, where a temporary would already be gone.
                    const TZTBerechnung::Frist kurz(*berechnung, 1000);
                    const qint32 person = ToInt(VarField(row, QStringLiteral("PERSONALNR")).toString());
                    if (const auto t = berechnung->Tagesbeginn(person, DateOf(zeit)))
                        tagesbeginn = QVariant::fromValue(*t);
                }
                // Gelesen takes these by position: 0 is the row, 1 the day start, which stays an
                // invalid QVariant when it was not asked or not given.
                return QVariant(QVariantList{row, tagesbeginn});
            },
            [this, nummer](const TLeseErgebnis &e) {
                // Cleared before the answer is emitted, so a receiver that calls Stempeln can
                // start the next read itself. Naechster below then finds m_liest set again and
                // starts no second one.
                m_liest = false;
                Guarded([&] { Gelesen(nummer, e); });
                Naechster();
            });
    }
}

void TAusweisStempel::Gelesen(const QString &nummer, const TLeseErgebnis &e)
{
    if (e.VerbindungWeg) {
        // The server did not answer: what this terminal knows decides, as when it is away.
        m_core.SetOnline(false);
        emit Beantwortet(AusDerKopie(nummer));
        return;
    }
    // An error naming ZT_AUSWEIS is answered as a missing table, with the advice to sign on by
    // password. Any other error leaves as an exception into the Guarded call in Naechster.
    if (!e.Fehler.isEmpty()) {
        if (e.Fehler.contains(QLatin1String("ZT_AUSWEIS"), Qt::CaseInsensitive)) {
            emit Beantwortet({false,
                              QStringLiteral("In dieser Datenbank sind keine Ausweise eingerichtet (Tabelle ZT_AUSWEIS "
                                             "fehlt, \"ztdb upgrade\" legt sie an).\nBitte mit Bediener und Passwort "
                                             "anmelden."),
                              {}});
            return;
        }
        throw EStechError(e.Fehler);
    }
    m_core.SetOnline(true);
    const QVariantList antwort = e.Wert.toList();
    const QVariant row = antwort.value(0);
    const qint32 person = ToInt(VarField(row, QStringLiteral("PERSONALNR")).toString());
    // Kept before Buchen runs, because Buchen takes the day start from m_core.KnownDayStart and
    // not from this answer.
    if (const QVariant t = antwort.value(1); person != 0 && t.isValid() && !t.isNull())
        m_core.KeepDayStart(person, t.value<TDateTime>(), t.value<TDateTime>());
    const auto col = [&](const char *name) { return VarField(row, QString::fromLatin1(name)).toString(); };
    TDateTime zeit;
    // The offset is server time minus this terminal's time: 08:00:05 against 08:00:00 keeps plus 5
    // seconds, as a fraction of a day. The booking itself uses the server's time.
    if (TryStrToDateTime(col("Zeit"), zeit))
        m_core.KeepServerOffset(zeit - m_core.Context().Now());
    else
        zeit = m_core.KnownServerTime();

    TAusweisZeile ausweis;
    // A badge whose person is not in CM_PERSONAL gets an empty NAME1 from the left join and so
    // counts as not found, even though its own row exists.
    ausweis.Gefunden = !col("PERSONALNR").isEmpty() && !col("NAME1").isEmpty();
    ausweis.PersonalNr = ToInt(col("PERSONALNR"));
    ausweis.GueltigAb = col("GUELTIGAB").isEmpty() ? TDateTime(0) : ToDateTime(col("GUELTIGAB"));
    ausweis.GueltigBis = col("GUELTIGBIS").isEmpty() ? TDateTime(0) : ToDateTime(col("GUELTIGBIS"));
    ausweis.Gesperrt = ToInt(col("GESPERRT")) != 0;
    const TLetzteBuchung letzte = LetzteBuchungAus(row);
    QList<TUnterwegs> wartend;
    for (const QString &befehl : col("WARTEND").split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        wartend.append({QString(), befehl, BefehlsZeit(befehl)});
    // The server's row is stored as read, without the waiting commands: AusDerKopie adds this
    // terminal's commands itself when it starts from the stored row.
    if (ausweis.Gefunden && m_core.LokaleKopie())
        m_core.LokaleKopie()->SetLetzteBuchung(ausweis.PersonalNr, letzte);
    const auto datum = [&](const char *name) { return col(name).isEmpty() ? TDateTime(0) : ToDateTime(col(name)); };
    emit Beantwortet(Buchen(nummer, ausweis, col("NAME1"), letzte, wartend, zeit, datum("EINTRITT"), datum("AUSTRITT")));
}

TAusweisAntwort TAusweisStempel::AusDerKopie(const QString &nummer)
{
    const TDateTime zeit = m_core.KnownServerTime();
    const TLokaleKopie *kopie = m_core.LokaleKopie();
    const std::optional<TLokalerAusweis> a = kopie ? kopie->Ausweis(nummer) : std::nullopt;
    // No copy at all and a number the copy does not hold give the same answer, marked as unknown.
    if (!a)
        return {false, AusweisAbweisung(TAusweisStatus::Unbekannt, nummer, {}, {}), {}, true};
    // What the server held when the copy was made; this terminal's own presses since are in its
    // journal, and those that left it stay part of the state until the server is read again.
    const TLetzteBuchung letzte = kopie->LetzteBuchung(a->Zeile.PersonalNr).value_or(TLetzteBuchung());
    // No employment dates are passed here, so both take their default 0, which means open.
    return Buchen(nummer, a->Zeile, a->Name1, letzte, m_core.Unterwegs(a->Zeile.PersonalNr), zeit);
}

TAusweisAntwort TAusweisStempel::Buchen(const QString &nummer, const TAusweisZeile &ausweis, const QString &name1,
                                        const TLetzteBuchung &letzte, QList<TUnterwegs> unterwegs, TDateTime zeit,
                                        TDateTime eintritt, TDateTime austritt)
{
    const TAusweisStatus status = AusweisPruefen(ausweis, zeit);
    // Only an unknown number sets the Unbekannt flag; a locked, expired or not yet valid badge is
    // refused without it.
    if (status != TAusweisStatus::Gueltig)
        return {false, AusweisAbweisung(status, nummer, ausweis, {}), {}, status == TAusweisStatus::Unbekannt};

    const qint32 person = ausweis.PersonalNr;
    // This list may repeat commands the caller already passed, as AusDerKopie does.
    // BekannteLetzteBuchung compares the command texts and counts each once.
    unterwegs += m_core.Unterwegs(person);
    const auto buchungstag = [this, person](TDateTime t) {
        return BookingDayFor(t, m_core.KnownDayStart(person, DateOf(t)).value_or(TDateTime(0)));
    };
    // Outside the employment the library books nothing: said at once, nothing sent.
    if (const auto hinweis = BeschaeftigungsHinweis(eintritt, austritt, buchungstag(zeit)))
        return {false, *hinweis, {}};
    const TLetzteBuchung bekannt = BekannteLetzteBuchung(letzte, UnterwegsVon(unterwegs, person), buchungstag);
    TDateTime dayStart = 0;
    if (ToInt(bekannt.KG) == 1) {
        // Whether the open clock-in is today's: the person's day start, as the state display asks
        // it. Without one (the library busy or away) no clock-out is claimed missing.
        const std::optional<TDateTime> tagesbeginn = m_core.KnownDayStart(person, DateOf(zeit));
        // Days plus a fraction of a day: with a day start of 05:00, a press at 02:00 on the 2nd
        // that belongs to the 1st gives the 1st at 05:00. dayStart stays 0 when nothing is open or
        // no day start is known.
        if (tagesbeginn)
            dayStart = BookingDayFor(zeit, *tagesbeginn) + double(TimeOf(*tagesbeginn));
    }
    const TAktuellerStand stand = EvaluateCurrentState(
        bekannt, [this](const QString &zeitart) { return m_core.ZeitartBezeichnung(zeitart); },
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
        k.Personalnr = person;
        k.Von = zeit;
        // Nothing can be chosen with a badge, so these three values come from the evaluated state.
        k.KstNr = stand.Kostenstelle;
        k.Kostentraeger = stand.Kostentraeger;
        k.Zeitart = stand.ZeitartAuswahl;
        k.Aendbed = aendbed;
        k.Terminal = terminal;
        command = KommtCommand(k);
    } else {
        TGehtBooking g;
        g.Personalnr = person;
        g.Bis = zeit;
        g.Aendbed = aendbed;
        g.Terminal = terminal;
        command = GehtCommand(g);
    }
    // Submitted before the greeting is built: if this throws, no answer claims a booking.
    const QString guid = m_core.SubmitBooking(command, true);
    QString gruss = AusweisGruss(art, name1, zeit);
    for (const QString &abgelehnt : m_core.RefusalsForGreeting(person))
        gruss += QLatin1Char('\n') + abgelehnt;
    return {true, gruss, guid};
}
