/*
 * Reads yearly accounts from the database and works out what a request leaves of them.
 * LoadAccounts fills a map by year; CalcEntitlement combines it with the days in check.Buchen and
 * appends one entry per year to TM_Info. The current year has to be worked out before the next,
 * because its rest is carried over.
 */
#include "anspruch.h"

#include <algorithm>
#include <cmath>

#include "dataaccess/tsstatement.h"

QString AccountSql()
{
    return QStringLiteral(
        "SELECT T.* FROM ZT_Zeitart Z JOIN ZT_Zeittyp T ON T.Zeittyp = Z.Zeittyp WHERE Z.Zeitart = :Zeitart AND "
        "T.PersonalNr = :PersonalNr AND T.Jahr = :Jahr");
}

TUrlaubskonten LoadAccounts(TsDatabase &db, const TKalenderAntrag &antrag, const QList<int> &jahre)
{
    TUrlaubskonten konten;
    TsStatement q(&db, db.DefaultTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(AccountSql());
    for (int jahr : jahre) {
        q.SetParam(QStringLiteral("Zeitart"), antrag.Zeitart);
        q.SetParam(QStringLiteral("PersonalNr"), antrag.Personalnr);
        q.SetParam(QStringLiteral("Jahr"), jahr);
        q.ExecQuery();
        // A year without a row stays out of the map, which CalcEntitlement treats differently from
        // an account of zeros.
        if (q.Next()) {
            TUrlaubskonto k;
            k.VORJAHR = q.FieldByName(QStringLiteral("VORJAHR")).toDouble();
            k.ANSPRUCH = q.FieldByName(QStringLiteral("ANSPRUCH")).toDouble();
            k.VERFALLEN = q.FieldByName(QStringLiteral("VERFALLEN")).toDouble();
            k.TAGE = q.FieldByName(QStringLiteral("TAGE")).toInt();
            k.GEPLANT = q.FieldByName(QStringLiteral("GEPLANT")).toInt();
            konten.insert(jahr, k);
        }
        q.Close();
    }
    return konten;
}

namespace {

double v(const std::optional<double> &f) { return f.value_or(0.0); }

// Unset values count as 0, so a year without an account and with 2 requested days gets a rest of
// -2.
void applyRest(TInfoSatz &s)
{
    s.Rest = v(s.Anspruch) + v(s.Vorjahr) - v(s.Verfallen) - v(s.Genommen) - v(s.Geplant) - v(s.Beantragt);
}

void fill(TInfoSatz &s, const TUrlaubskonto &k, double vorjahr)
{
    s.Anspruch = k.ANSPRUCH;
    s.Verfallen = k.VERFALLEN;
    // TAGE and GEPLANT count half days: 7 gives 3.5.
    s.Genommen = k.TAGE / 2.0;
    s.Geplant = k.GEPLANT / 2.0;
    s.Beantragt = 0.0;
    s.Vorjahr = vorjahr;
}

}  // namespace

TAnspruchErgebnis CalcEntitlement(TKalenderAntrag &antrag, bool editing, TDateTime today,
                                  const TCheckDaten &check, const TUrlaubskonten &konten)
{
    TAnspruchErgebnis r;
    const int Y = YearOf(today);
    const double morgen = std::floor(double(today)) + 1;
    if (editing) {
        // Changes the caller's request. Von goes first because Bis is measured against it: on the
        // 10th, a request from the 8th to the 9th becomes the 11th for both.
        if (double(antrag.Von) < morgen) {
            antrag.Von = morgen;
            r.DatenKorrigiert = true;
        }
        if (double(antrag.Bis) < double(antrag.Von)) {
            antrag.Bis = antrag.Von;
            r.DatenKorrigiert = true;
        }
    }

    // The rest carried into next year when no current-year record sets it.
    double carried = 0.0;
    QList<TInfoSatz> &info = r.TM_Info;
    auto plainYear = [&](int jahr, bool current) {
        auto k = konten.constFind(jahr);
        if (k == konten.cend())
            return;
        TInfoSatz s;
        s.Jahr = jahr;
        fill(s, *k, current ? k->VORJAHR : carried);
        applyRest(s);
        if (current)
            carried = *s.Rest;
        info.append(s);
    };

    const int von = int(std::floor(double(antrag.Von)));
    const int bis = int(std::floor(double(antrag.Bis)));
    auto first = check.Buchen.constFind(von);
    // Without an entry for the first day no day is counted, and just the plain accounts are
    // returned.
    if (first == check.Buchen.cend()) {
        plainYear(Y, true);
        plainYear(Y + 1, false);
        return r;
    }

    // The loop will not reach the current year, so its rest must be set here.
    if (double(antrag.Von) > double(EncodeDate(Y, 12, 31)))
        plainYear(Y, true);

    const bool counts = antrag.Status == 0 || antrag.Status == 3 || antrag.Status == 4;
    QMap<int, double> counter;
    for (auto it = first; it != check.Buchen.cend() && it.key() <= bis; ++it) {
        if (it.value() != QLatin1String("1"))
            continue;
        const int jahr = YearOf(TDateTime(it.key()));
        auto rec = std::find_if(info.begin(), info.end(), [jahr](const TInfoSatz &s) { return s.Jahr == jahr; });
        if (rec == info.end()) {
            TInfoSatz s;
            s.Jahr = jahr;
            counter[jahr] = 0.0;
            auto k = konten.constFind(jahr);
            if (k != konten.cend())
                fill(s, *k, jahr == Y ? k->VORJAHR : carried);
            info.append(s);
            // append may move the elements, so the iterator is taken anew.
            rec = info.end() - 1;
        }
        // A one-day request uses Anfang. Three counted days with Anfang 1, Mitte 0 and Ende 0 make
        // 0.5 + 1 + 1 = 2.5.
        const int teil = it.key() == von ? antrag.Anfang : it.key() == bis ? antrag.Ende : antrag.Mitte;
        counter[jahr] += teil == 0 ? 1.0 : 0.5;
        rec->Beantragt = counts ? counter[jahr] : 0.0;
        applyRest(*rec);
        // Updated daily, so the rest is complete when the loop crosses into January.
        if (jahr == Y)
            carried = *rec->Rest;
    }

    if (double(antrag.Bis) < double(EncodeDate(Y + 1, 1, 1)))
        plainYear(Y + 1, false);
    return r;
}
