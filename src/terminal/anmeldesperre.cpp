/*
 * Counts wrong passwords per operator and works out until when a sign-on is refused. The caller
 * adds Spalte to its select, hands the value to GesperrtBis, and then reports the outcome through
 * Fehlversuch or Angemeldet. Counts live in the database until a statement shows that the table is
 * missing; from then on m_tabelle stays false and m_lokal takes over for the life of the object.
 */
#include "anmeldesperre.h"

#include <algorithm>
#include <utility>

#include "dataaccess/fberror.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/textutils.h"
#include "timedata/ztcontext.h"

namespace {
constexpr int kVersuche = 5;
constexpr double kFenster = 15.0 / (24 * 60);  // the five wrong passwords lie within it
constexpr double kGenauigkeit = 0.5 / kMSecsPerDay;  // times read back from the database, in days
constexpr double kSperre = 5.0 / (24 * 60);
// Older wrong passwords can no longer refuse anyone.
constexpr double kBelang = kFenster + kSperre;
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

TAnmeldeFehler::TAnmeldeFehler(TsDatabase *database, const TZTContext &context)
    : m_sql(new TsTable), m_context(context)
{
    m_sql->SetDatabase(database);
}

TAnmeldeFehler::~TAnmeldeFehler()
{
    delete m_sql;
}

QString TAnmeldeFehler::Schluessel(const QString &bediener) const
{
    // Rows, query and m_lokal must all use this key, or upper and lower case would split one
    // operator's count.
    return bediener.toLower().left(100);
}

bool TAnmeldeFehler::AufTabelle(const std::function<void()> &sql)
{
    if (!m_tabelle)
        return false;
    try {
        sql();
        return true;
    } catch (const EFBError &e) {
        // Only the missing table turns into false, the caller's cue to fall back; other database
        // errors go on up.
        if (!OhneTabelle(e))
            throw;
        return false;
    }
}

QString TAnmeldeFehler::Spalte() const
{
    // SpaltenWerte makes no such check, so its values must be left out along with the empty
    // column.
    if (!m_tabelle)
        return {};
    // The times as milliseconds after day 0, joined.
    return QStringLiteral("(Select list(datediff(millisecond from cast('30.12.1899' as date) to ZEITPUNKT), ';') "
                          "from ZT_ANMELDEFEHLER where BEDIENERNR = :AF_BEDIENER and ZEITPUNKT > :AF_AB) as AF_ZEITEN");
}

QVariantList TAnmeldeFehler::SpaltenWerte(const QString &bediener) const
{
    // Same order as SpaltenParameter. At 10:20 this asks for failures after 10:00: 15 minutes of
    // window plus 5 of refusal.
    return {Schluessel(bediener), QVariant::fromValue(TDateTime(m_context.Now() - kBelang))};
}

bool TAnmeldeFehler::OhneTabelle(const EFBError &e)
{
    // Once the table is marked missing this returns false, so a select that fails again without
    // the column counts as a real error.
    if (!m_tabelle || !e.TableUnknown())
        return false;
    qWarning("Stechkonsole: ZT_ANMELDEFEHLER is missing (ztdb upgrade adds it); wrong passwords are "
             "counted by this terminal only");
    m_tabelle = false;
    return true;
}

std::optional<TDateTime> TAnmeldeFehler::GesperrtBis(const QString &bediener, const QVariant &spalte)
{
    const TDateTime jetzt = m_context.Now();
    if (!m_tabelle)
        return AnmeldungGesperrtBis(m_lokal.value(Schluessel(bediener)), jetzt);
    QList<TDateTime> zeiten;
    // Milliseconds back to days, the unit of TDateTime. No rows give an empty text, hence no times
    // and no refusal.
    for (const QString &ms : spalte.toString().split(u';', Qt::SkipEmptyParts))
        zeiten.append(TDateTime(ms.toDouble() / kMSecsPerDay));
    // Angemeldet relies on this, so it must follow the GesperrtBis call for the same operator.
    m_fehlerGelesen = !zeiten.isEmpty();
    return AnmeldungGesperrtBis(zeiten, jetzt);
}

void TAnmeldeFehler::Fehlversuch(const QString &bediener)
{
    const TDateTime jetzt = m_context.Now();
    QVariant ignored;
    if (AufTabelle([&] {
            m_sql->ExecSQLVariant(
                QStringLiteral("Insert into ZT_ANMELDEFEHLER (GUID, BEDIENERNR, ZEITPUNKT, RECHNER) "
                               "values (:G, :B, :Z, :R)"),
                QStringLiteral("G;B;Z;R"), ignored, false, {},
                QVariantList{TsCustomTable::NewGuid(), Schluessel(bediener), QVariant::fromValue(jetzt),
                             BasisDef.GetVar(QStringLiteral("RechnerName")).left(100)});
            // Names typed once and never again do not pile up.
            m_sql->ExecSQLVariant(QStringLiteral("Delete from ZT_ANMELDEFEHLER where ZEITPUNKT < :ALT"),
                                  QStringLiteral("ALT"), ignored, false, {}, QVariant::fromValue(TDateTime(jetzt - 1.0)));
        }))
        return;
    // Reached only without the table. The new time is appended before the old ones are trimmed.
    QList<TDateTime> &zeiten = m_lokal[Schluessel(bediener)];
    zeiten.append(jetzt);
    zeiten.erase(std::remove_if(zeiten.begin(), zeiten.end(),
                                [&](TDateTime t) { return double(t) < jetzt - kBelang; }),
                 zeiten.end());
}

void TAnmeldeFehler::Angemeldet(const QString &bediener)
{
    m_lokal.remove(Schluessel(bediener));
    // Reads and clears the flag in one step; a sign-on with no recent failures is spared the
    // delete.
    if (!std::exchange(m_fehlerGelesen, false))
        return;
    QVariant ignored;
    AufTabelle([&] {
        m_sql->ExecSQLVariant(QStringLiteral("Delete from ZT_ANMELDEFEHLER where BEDIENERNR = :B"),
                              QStringLiteral("B"), ignored, false, {}, Schluessel(bediener));
    });
}
