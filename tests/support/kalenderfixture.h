/*
 * Seeds a database with a fixed set of people, groups and leave requests whose GUIDs are known in
 * advance, so a test can name the row it expects. Fill writes everything through one transaction
 * scope: the leave type, the people, the groups, the memberships that point at both, and finally
 * the requests. Two local lambdas hold the longer inserts.
 */
#pragma once
#include <QString>
#include <QVariantList>

#include "dataaccess/tstransactionscope.h"

// The leave of a small installation as the calendar export reads it: group LAGER with Eva Roth
// and a person whose long name with umlauts needs folding, group BUERO with Tom Schulz. Eva has
// an approved request with a half first day, a submitted, a rejected and a withdrawn one; the
// long-named person two approved ones (the second without a recorded change, a half last day).
namespace kalenderfixture {
inline constexpr const char *kLager = "6D000000-0000-4000-8000-000000000001";
inline constexpr const char *kBuero = "6D000000-0000-4000-8000-000000000002";
inline constexpr const char *kHalberAnfang = "7D000000-0000-4000-8000-000000000001";
// Names a request of the long-named person, not the name itself, which LangerName() returns.
inline constexpr const char *kLangerName = "7D000000-0000-4000-8000-000000000002";
inline constexpr const char *kBeantragt = "7D000000-0000-4000-8000-000000000003";
inline constexpr const char *kAbgelehnt = "7D000000-0000-4000-8000-000000000004";
inline constexpr const char *kZurueckgezogen = "7D000000-0000-4000-8000-000000000005";
inline constexpr const char *kAndereGruppe = "7D000000-0000-4000-8000-000000000006";
inline constexpr const char *kOhneAenderung = "7D000000-0000-4000-8000-000000000007";

// The name has 58 characters but takes 64 bytes in UTF-8, since six of them need two bytes each,
// so folding by bytes and folding by characters break at different places.
inline QString LangerName()
{
    return QStringLiteral("Müller-Lüdenscheidt, Käthe-Österreich von Gößnitz-Abelmann");
}

// The identifiers are constants and the counter restarts at each call, so a second call on the
// same database would insert the same GUIDs again.
inline void Fill(TsDatabase &db)
{
    TsTransactionScope scope(&db);
    scope.Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP) VALUES (\"U\", \"Urlaub\", \"U\")");
    const QList<std::pair<int, QString>> people{
        {3001, QStringLiteral("Roth, Eva")}, {3002, LangerName()}, {3003, QStringLiteral("Schulz, Tom")}};
    for (const auto &[pnr, name] : people)
        scope.Exec("INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (:P, :N)", "P;N", QVariantList{pnr, name});
    scope.Exec("INSERT INTO ZT_MG (GUID, SATZART, GRUPPE, BEZEICHNUNG) VALUES (:G, \"A\", \"LAGER\", \"Lager\")", "G",
               kLager);
    scope.Exec("INSERT INTO ZT_MG (GUID, SATZART, GRUPPE, BEZEICHNUNG) VALUES (:G, \"A\", \"BUERO\", \"Büro\")", "G",
               kBuero);
    int n = 0;
    // A membership is a "B" row whose PARENT holds the GUID of the group's "A" row, not its short
    // name. The counter is padded to twelve digits: the first GUID ends in 000000000001.
    const auto member = [&](const char *group, int pnr) {
        scope.Exec("INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) "
                   "VALUES (:G, \"B\", :PARENT, :P, \"01.01.2000\", \"31.12.2999\")",
                   "G;PARENT;P", QVariantList{QStringLiteral("6E000000-0000-4000-8000-%1").arg(++n, 12, 10, QChar(u'0')), group, pnr});
    };
    member(kLager, 3001);
    member(kLager, 3002);
    member(kBuero, 3003);
    // Status comes last but one here yet is bound before anfang and ende, so the value list must
    // keep the order of the name string. A null geaendert binds an empty QVariant in place of a
    // date.
    const auto request = [&](const char *guid, int pnr, const char *von, const char *bis, int anfang, int ende,
                             int status, const char *geaendert) {
        scope.Exec("INSERT INTO ZT_ANTRAG (GUID, PERSONALNR, VOM, ZEITART, VON, BIS, TEXT, STATUS, ANFANG, MITTE, ENDE, "
                   "AENDDATUM) VALUES (:G, :P, \"01.02.2027\", \"U\", :VON, :BIS, \"Hochzeit; privat\", :S, :A, 0, :E, :AE)",
                   "G;P;VON;BIS;S;A;E;AE",
                   QVariantList{guid, pnr, von, bis, status, anfang, ende,
                                geaendert ? QVariant(QString::fromLatin1(geaendert)) : QVariant()});
    };
    request(kHalberAnfang, 3001, "08.03.2027", "12.03.2027", 2, 0, 2, "02.02.2027 09:30:00");
    request(kLangerName, 3002, "15.03.2027", "15.03.2027", 0, 0, 2, "03.02.2027 10:00:00");
    request(kBeantragt, 3001, "22.03.2027", "23.03.2027", 0, 0, 1, "04.02.2027 11:00:00");
    request(kAbgelehnt, 3001, "01.04.2027", "01.04.2027", 0, 0, 3, "05.02.2027 12:00:00");
    request(kZurueckgezogen, 3001, "05.04.2027", "06.04.2027", 0, 0, 4, "06.02.2027 13:00:00");
    // Starts on the same day as Eva's first request, so only the person's group tells the two
    // apart, not the date.
    request(kAndereGruppe, 3003, "08.03.2027", "08.03.2027", 0, 0, 2, "07.02.2027 14:00:00");
    request(kOhneAenderung, 3002, "29.03.2027", "31.03.2027", 0, 3, 2, nullptr);
    scope.Commit();
}
}  // namespace kalenderfixture
