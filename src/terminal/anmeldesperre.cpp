#include "anmeldesperre.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

#include "dataaccess/fberror.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstable.h"
#include "dataaccess/tstransaction.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/textutils.h"
#include "timedata/ztcontext.h"

namespace {
constexpr int kVersuche = 5;
constexpr double kFenster = 15.0 / (24 * 60);  // the five wrong passwords lie within it
constexpr double kGenauigkeit = 0.5 / kMSecsPerDay;  // times read back from the database, in days
constexpr double kSperre = 5.0 / (24 * 60);
// Older wrong passwords can no longer refuse anyone.
constexpr double kBelang = kFenster + kSperre;
constexpr int kLaengsterName = 100;     // ZT_ANMELDEFEHLER.BEDIENERNR
constexpr int kLaengstesPasswort = 255;  // what the operator administration can store
constexpr int kVersucheBeiSperre = 3;    // another terminal held the name's lock: tries in all

constexpr qint64 kProzedurFehlt = 335544581;  // isc_dsql_procedure_err
constexpr qint64 kGesperrteZeile[] = {
    335544336,  // isc_deadlock
    335544345,  // isc_lock_conflict
    335544451,  // isc_update_conflict
    335544510,  // isc_lock_timeout
    335544665,  // isc_unique_key_violation
    335544349,  // isc_no_dup
};

// The procedure waits a moment for another terminal's sign-on of the same name. Its transaction
// commits with every call (it holds nothing afterwards) and is kept for the next sign-on as long
// as the connection keeps its lookup transaction: a sign-on costs one round trip, as the select
// of the operator did.
const QStringList kProzedurTransaktion = {QStringLiteral("write"),          QStringLiteral("wait"),
                                          QStringLiteral("rec_version"),    QStringLiteral("read_committed"),
                                          QStringLiteral("lock_timeout=2"), QStringLiteral("autocommit")};

const char *const kProzedurSql =
    "Execute procedure ZT_ANMELDUNG(:BEDIENER, :PASSWORT, :RECHNER)";

// The password as the operator administration stores it. One longer than it can store is taken as
// far as a stored one could go and one character more, so that it is scrambled like any other and
// still matches none.
QString Verschluesselt(const QString &passwort)
{
    if (passwort.size() <= kLaengstesPasswort)
        return ScrambleText(passwort);
    return ScrambleText(passwort.left(kLaengstesPasswort)) + ScrambleText(passwort.mid(kLaengstesPasswort, 1));
}

bool ZeileGesperrt(const EFBError &e)
{
    return std::any_of(std::begin(kGesperrteZeile), std::end(kGesperrteZeile),
                       [&](qint64 code) { return e.HasGdsCode(code); });
}

QString Rechner()
{
    return BasisDef.GetVar(QStringLiteral("RechnerName")).left(100);
}

TDateTime AusMillisekunden(const QString &ms)
{
    return TDateTime(ms.toDouble() / kMSecsPerDay);
}

} // namespace

std::optional<TDateTime> AnmeldungGesperrtBis(QList<TDateTime> fehlversuche, TDateTime jetzt)
{
    std::sort(fehlversuche.begin(), fehlversuche.end(),
              [](TDateTime a, TDateTime b) { return double(a) < double(b); });
    std::optional<TDateTime> bis;
    // Each i is the last of five neighbours in time order. Failures at 10:00, 10:02, 10:04, 10:06
    // and 10:08 span 8 minutes, so the refusal ends at 10:13. A later match overwrites an earlier
    // one and so gives the latest end; with fewer than five the loop never runs.
    for (qsizetype i = kVersuche - 1; i < fehlversuche.size(); ++i) {
        const double letzter = fehlversuche[i];
        if (letzter - fehlversuche[i - (kVersuche - 1)] <= kFenster + kGenauigkeit && letzter + kSperre > double(jetzt))
            bis = TDateTime(letzter + kSperre);
    }
    return bis;
}

QString AnmeldeSperreText(TDateTime bis)
{
    return QStringLiteral("Zu viele falsche Anmeldeversuche.\r\nDie Anmeldung ist bis %1 Uhr gesperrt.")
        .arg(ToQTime(bis).toString(QStringLiteral("HH:mm:ss")));
}

QString AnmeldeName(const QString &bediener)
{
    return bediener.trimmed().toLower().left(kLaengsterName);
}

QString TAnmeldePruefung::Text() const
{
    if (Ergebnis == TErgebnis::Gesperrt)
        return AnmeldeSperreText(GesperrtBis);
    return Ergebnis == TErgebnis::FalschesPasswort ? QStringLiteral("Falsches Passwort") : QString();
}

TAnmeldeFehler::TAnmeldeFehler(TsDatabase *database, const TZTContext &context)
    : m_database(database), m_sql(new TsTable), m_transaktion(new TsTransaction(nullptr, database, kProzedurTransaktion)),
      m_context(context)
{
    m_sql->SetDatabase(database);
    m_transaktion->SetTimeout(database->LookupLifetime());
}

TAnmeldeFehler::~TAnmeldeFehler()
{
    delete m_sql;
    delete m_transaktion;
}

TAnmeldePruefung TAnmeldeFehler::Pruefen(const QString &bediener, const QString &passwort)
{
    QElapsedTimer dauer;
    dauer.start();
    const QString name = AnmeldeName(bediener);
    const QString verschluesselt = Verschluesselt(passwort);
    TAnmeldePruefung pruefung;
    if (m_weg == TWeg::Prozedur) {
        try {
            pruefung = MitProzedur(name, verschluesselt);
        } catch (const EFBError &e) {
            if (!e.HasGdsCode(kProzedurFehlt))
                throw;
            qWarning("Stechkonsole: the procedure ZT_ANMELDUNG is missing (ztdb upgrade adds it); the sign-on "
                     "reads USERTABLE itself and needs the right to");
            m_weg = TWeg::Select;
        }
    }
    if (m_weg != TWeg::Prozedur)
        pruefung = MitSelect(name, verschluesselt);
    // Whether the operator exists, how long the password was: a wrong one takes the same time.
    if (pruefung.Ergebnis == TAnmeldePruefung::TErgebnis::FalschesPasswort && dauer.elapsed() < kAntwortMs)
        QThread::msleep(static_cast<unsigned long>(kAntwortMs - dauer.elapsed()));
    return pruefung;
}

TAnmeldePruefung TAnmeldeFehler::MitProzedur(const QString &name, const QString &verschluesselt)
{
    TsStatement q(m_database, m_transaktion);
    q.SetStartTransaction(true);
    q.SetSQL(QString::fromLatin1(kProzedurSql));
    for (int versuch = 1;; ++versuch) {
        try {
            q.SetParam(QStringLiteral("BEDIENER"), name);
            q.SetParam(QStringLiteral("PASSWORT"), verschluesselt);
            q.SetParam(QStringLiteral("RECHNER"), Rechner());
            // Committed by the server with the call: the name's lock is free again at once.
            q.ExecQuery();
            TAnmeldePruefung p;
            if (q.Next()) {
                const int ergebnis = q.FieldByName(QStringLiteral("ERGEBNIS")).toInt();
                p.Ergebnis = ergebnis == 0   ? TAnmeldePruefung::TErgebnis::Angemeldet
                             : ergebnis == 2 ? TAnmeldePruefung::TErgebnis::Gesperrt
                                             : TAnmeldePruefung::TErgebnis::FalschesPasswort;
                p.PersonalNr = q.FieldByName(QStringLiteral("PERSONALNR")).toInt();
                p.Name1 = q.FieldByName(QStringLiteral("NAME1")).toString();
                for (const auto &[feld, wert] : {std::pair{"EINTRITT", &p.Eintritt}, std::pair{"AUSTRITT", &p.Austritt}}) {
                    const QVariant v = q.FieldByName(QString::fromLatin1(feld));
                    *wert = v.isNull() ? TDateTime(0) : v.value<TDateTime>();
                }
                const QVariant bis = q.FieldByName(QStringLiteral("GESPERRTBIS"));
                if (!bis.isNull())
                    p.GesperrtBis = bis.value<TDateTime>();
                const QVariant jetzt = q.FieldByName(QStringLiteral("JETZT"));
                if (!jetzt.isNull())
                    p.ServerZeit = jetzt.value<TDateTime>();
            }
            q.Close();
            return p;
        } catch (const EFBError &e) {
            q.Close();
            // Another terminal signed on the same name meanwhile: the count is its now.
            if (!ZeileGesperrt(e))
                throw;
            if (versuch >= kVersucheBeiSperre)
                throw EStechError(QStringLiteral("Für diesen Bediener läuft gerade eine Anmeldung an einem anderen "
                                                 "Platz. Bitte gleich noch einmal versuchen."));
        }
    }
}

bool TAnmeldeFehler::OhneTabelle(const EFBError &e)
{
    if (m_weg != TWeg::Select || !e.TableUnknown())
        return false;
    qWarning("Stechkonsole: ZT_ANMELDEFEHLER is missing (ztdb upgrade adds it); wrong passwords are "
             "counted by this terminal only");
    m_weg = TWeg::Lokal;
    return true;
}

bool TAnmeldeFehler::AufTabelle(const std::function<void()> &sql)
{
    if (m_weg != TWeg::Select)
        return false;
    try {
        sql();
        return true;
    } catch (const EFBError &e) {
        if (!OhneTabelle(e))
            throw;
        return false;
    }
}

QVariant TAnmeldeFehler::LeseBediener(const QString &name)
{
    // One row whether the operator exists or not, with the server's clock and the wrong passwords
    // typed for that name (as milliseconds after day 0): one round trip.
    const bool tabelle = m_weg == TWeg::Select;
    const QString spalten =
        tabelle ? QStringLiteral(", datediff(millisecond from cast('30.12.1899' as date) to current_timestamp) as AF_JETZT, "
                                 "(Select list(datediff(millisecond from cast('30.12.1899' as date) to ZEITPUNKT), ';') "
                                 "from ZT_ANMELDEFEHLER where BEDIENERNR = :Bediener and ZEITPUNKT > "
                                 "dateadd(-20 minute to current_timestamp)) as AF_ZEITEN")
                : QString();
    QVariant row;
    try {
        LookupSQLVariant(*m_database,
                         QStringLiteral("Select a.*,p.name1,p.eintritt,p.austritt%1 from RDB$DATABASE left join usertable a on (a.programm = "
                                        "\"TAMOR\" and lower(a.Bedienernr) = :Bediener) left join CM_Personal p on "
                                        "(a.personalnr = p.personalnr)")
                             .arg(spalten),
                         QStringLiteral("Bediener"), row, name);
    } catch (const EFBError &e) {
        if (!tabelle || !OhneTabelle(e))
            throw;
        return LeseBediener(name);
    }
    return row;
}

TAnmeldePruefung TAnmeldeFehler::MitSelect(const QString &name, const QString &verschluesselt)
{
    const QVariant row = LeseBediener(name);
    TAnmeldePruefung p;
    QList<TDateTime> zeiten;
    TDateTime jetzt = m_context.Now();
    if (m_weg == TWeg::Select) {
        const QString serverJetzt = VarField(row, QStringLiteral("AF_JETZT")).toString();
        if (!serverJetzt.isEmpty())
            jetzt = AusMillisekunden(serverJetzt);
        p.ServerZeit = jetzt;
        for (const QString &ms : VarField(row, QStringLiteral("AF_ZEITEN")).toString().split(u';', Qt::SkipEmptyParts))
            zeiten.append(AusMillisekunden(ms));
    } else {
        zeiten = m_lokal.value(name);
    }
    // Refused before the password is looked at: while refused, the right one gets no further.
    if (const auto bis = AnmeldungGesperrtBis(zeiten, jetzt)) {
        p.Ergebnis = TAnmeldePruefung::TErgebnis::Gesperrt;
        p.GesperrtBis = *bis;
        return p;
    }
    // An operator the table does not know is refused like a wrong password, never passed over in
    // silence (and without telling which of the two was wrong).
    const bool known = !VarField(row, QStringLiteral("Bedienernr")).toString().isEmpty();
    const QString stored = VarField(row, QStringLiteral("Passwort")).toString();
    if (!known || verschluesselt != stored) {
        Fehlversuch(name);
        return p;
    }
    Angemeldet(name, !zeiten.isEmpty());
    p.Ergebnis = TAnmeldePruefung::TErgebnis::Angemeldet;
    p.PersonalNr = ToInt(VarField(row, QStringLiteral("Personalnr")).toString());
    p.Name1 = VarField(row, QStringLiteral("Name1")).toString();
    const auto datum = [&](const char *name) {
        const QString text = VarField(row, QString::fromLatin1(name)).toString();
        return text.isEmpty() ? TDateTime(0) : ToDateTime(text);
    };
    p.Eintritt = datum("eintritt");
    p.Austritt = datum("austritt");
    return p;
}

void TAnmeldeFehler::Fehlversuch(const QString &name)
{
    QVariant ignored;
    if (AufTabelle([&] {
            m_sql->ExecSQLVariant(
                QStringLiteral("Insert into ZT_ANMELDEFEHLER (GUID, BEDIENERNR, ZEITPUNKT, RECHNER) "
                               "values (:G, :B, current_timestamp, :R)"),
                QStringLiteral("G;B;R"), ignored, false, {}, QVariantList{TsCustomTable::NewGuid(), name, Rechner()});
            // Names typed once and never again do not pile up.
            m_sql->ExecSQLVariant(
                QStringLiteral("Delete from ZT_ANMELDEFEHLER where ZEITPUNKT < dateadd(-1 day to current_timestamp)"), {},
                ignored, false);
        }))
        return;
    const TDateTime jetzt = m_context.Now();
    QList<TDateTime> &zeiten = m_lokal[name];
    zeiten.append(jetzt);
    zeiten.erase(std::remove_if(zeiten.begin(), zeiten.end(),
                                [&](TDateTime t) { return double(t) < jetzt - kBelang; }),
                 zeiten.end());
}

void TAnmeldeFehler::Angemeldet(const QString &name, bool fehlerGelesen)
{
    m_lokal.remove(name);
    if (!fehlerGelesen)
        return;
    QVariant ignored;
    AufTabelle([&] {
        m_sql->ExecSQLVariant(QStringLiteral("Delete from ZT_ANMELDEFEHLER where BEDIENERNR = :B"),
                              QStringLiteral("B"), ignored, false, {}, name);
    });
}
