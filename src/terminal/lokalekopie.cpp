/*
 * Keeps badges, last bookings and day starts in memory and in one JSON file, so that they can be
 * looked up without the database. AusDatenbank replaces badges and persons from a query, Laden
 * fills everything from the file, and Speichern writes everything back. Badges are found by a hash
 * of salt and number, so m_salz and the keys of m_ausweise belong together and must change
 * together. Lookups go from the hash to a personnel number and from there to the person. Day
 * starts come only from SetTagesbeginn or the file, and a refill from the database leaves them
 * alone.
 */
#include "terminal/lokalekopie.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dataaccess/fberror.h"
#include "dataaccess/tstable.h"
#include "foundation/converters.h"
#include "foundation/dateisync.h"

namespace {
// Lesen refuses any other number, so a changed file layout needs a new one; an old file is then
// reported as damaged and not used.
constexpr int kFormat = 1;
// Must stay a multiple of 4, because NeuesSalz fills whole 32-bit words: 16 bytes are 4 words.
// Lesen refuses a salt of another length.
constexpr int kSalzBytes = 16;
constexpr QFileDevice::Permissions kNurBenutzer = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Every badge not blocked of a person not left, with the person's last timed booking up to the
// day by the rule of the current-state query; a person with two badges comes twice.
const char *const kAusweiseSql =
    "Select a.AUSWEISNR, a.PERSONALNR, a.GUELTIGAB, a.GUELTIGBIS, p.NAME1, "
    "b.DATUM, b.VON, b.BIS, b.ZEITART, b.KSTNR, b.KOSTENTRAEGER, b.STD, b.KG from ZT_AUSWEIS a "
    "join CM_PERSONAL p on p.PERSONALNR = a.PERSONALNR "
    "left join ZT_BUCHUNG b on b.GUID = (Select first 1 x.GUID from ZT_BUCHUNG x where x.PERSONALNR = a.PERSONALNR "
    "and x.DATUM <= :HEUTE and x.ZEITART <> \"FE\" and x.VON > \"01.01.2000\" "
    "and x.BIS > \"01.01.2000\" order by x.PERSONALNR desc, x.DATUM desc, x.VON desc) "
    "where a.GESPERRT = 0 and (p.AUSTRITT is null or p.AUSTRITT >= :HEUTE)";

// The fields of a last booking in the file, in the order of TLetzteBuchung.
constexpr const char *kBuchungsFelder[] = {"Datum", "Von", "Bis", "Zeitart", "KSTNR", "Kostentraeger", "Std", "KG"};
// Gives the member that belongs to kBuchungsFelder[i], so both lists must keep the same order and
// length; i is not checked. The names serve as column names in AusDatenbank and as keys in the
// file.
QString *BuchungsFeld(TLetzteBuchung &b, int i)
{
    QString *const felder[] = {&b.Datum, &b.Von, &b.Bis, &b.Zeitart, &b.KSTNR, &b.Kostentraeger, &b.Std, &b.KG};
    return felder[i];
}

// The database ignores trailing blanks when it compares the number the reader typed.
QString OhneEndLeerzeichen(QString text)
{
    // "123" and "123  " thus give the same hash; leading blanks still count.
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// Date and time of day spelled out, never a local QDateTime: a time in the hour a clock change
// skips must come back as it went in.
QString ZeitText(TDateTime t)
{
    return ToQDate(t).toString(Qt::ISODate) + u'T' + ToQTime(t).toString(QStringLiteral("HH:mm:ss.zzz"));
}

bool ZeitAus(const QJsonValue &v, TDateTime &t)
{
    const QString text = v.toString();
    const qsizetype at = text.indexOf(u'T');
    const QDate date = QDate::fromString(text.left(at), Qt::ISODate);
    const QTime time = QTime::fromString(text.mid(at + 1), QStringLiteral("HH:mm:ss.zzz"));
    // A value that is missing or not a text reads as an empty text, has no T and is refused here;
    // t is then left as it was.
    if (at < 0 || !date.isValid() || !time.isValid())
        return false;
    const double day = FromQDate(date);
    const double fraction = FromQTime(time);
    // Before day 0 the time of day counts away from zero: day -2 at 06:00 is -2.25, while adding
    // 0.25 would give -1.75, a time on another day.
    t = day < 0 ? day - fraction : day + fraction;
    return true;
}

// Drops the time of day, so every moment of one day gives the same key in m_tagesbeginne.
qint64 TagNummer(TDateTime day) { return qint64(double(DateOf(day))); }

bool PersonalNrAus(const QJsonValue &v, qint32 &nr)
{
    if (!v.isDouble())
        return false;
    // toInt gives 0 for a fraction or a number out of range, so 12.5 is refused just as 0 is.
    nr = v.toInt();
    return nr != 0;
}

// QSaveFile gives a new file the process's default mode and an existing one its own: the file is
// made the user's alone before anything is written into it.
bool NurFuerBenutzer(const QString &path, QString &warum)
{
    // The mode given here counts only for a new file, hence the fchmod for an existing one.
    // Without O_TRUNC the old copy keeps its content until the new one replaces it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        // Read before close, which can set errno itself.
        warum = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

QByteArray NeuesSalz()
{
    quint32 worte[kSalzBytes / sizeof(quint32)];
    // Takes the words from the system's random source, not from a seeded generator.
    QRandomGenerator::system()->generate(std::begin(worte), std::end(worte));
    return QByteArray(reinterpret_cast<const char *>(worte), sizeof worte);
}

void Setze(QString *ziel, const QString &text)
{
    if (ziel)
        *ziel = text;
}
}  // namespace

TLokaleKopie::TLokaleKopie(const QString &dir, const QString &key)
    : m_dir(dir), m_path(QDir(dir).filePath(QStringLiteral("lokalekopie-") + key + QStringLiteral(".json")))
{
    // Sets a salt as well, so Ausweis can be called before any fill and simply finds nothing.
    Leeren();
}

void TLokaleKopie::Leeren()
{
    m_salz = NeuesSalz();
    m_gelesen = 0;
    m_ausweise.clear();
    m_personen.clear();
    m_tagesbeginne.clear();
}

QByteArray TLokaleKopie::Hash(const QString &nummer) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hash gives the same key for a number only while m_salz is unchanged; a new salt makes every
    // stored key unreachable.
    hash.addData(m_salz);
    hash.addData(OhneEndLeerzeichen(nummer).toUtf8());
    return hash.result();
}

std::optional<TLokalerAusweis> TLokaleKopie::Ausweis(const QString &nummer) const
{
    const auto it = m_ausweise.constFind(Hash(nummer));
    if (it == m_ausweise.cend())
        return std::nullopt;
    TLokalerAusweis a;
    a.Zeile.Gefunden = true;
    a.Zeile.PersonalNr = it->PersonalNr;
    a.Zeile.GueltigAb = it->GueltigAb;
    a.Zeile.GueltigBis = it->GueltigBis;
    // value() adds no person: a badge whose person the file does not list gets an empty name.
    a.Name1 = m_personen.value(it->PersonalNr).Name1;
    return a;
}

void TLokaleKopie::SetLetzteBuchung(qint32 personalNr, const TLetzteBuchung &buchung)
{
    // Creates the person when unknown, with an empty name, so the booking can be found afterwards.
    m_personen[personalNr].Letzte = buchung;
}

std::optional<TLetzteBuchung> TLokaleKopie::LetzteBuchung(qint32 personalNr) const
{
    const auto it = m_personen.constFind(personalNr);
    // Also empty for a person who is known but whose entry in the file held no booking.
    return it == m_personen.cend() ? std::nullopt : it->Letzte;
}

void TLokaleKopie::SetTagesbeginn(qint32 personalNr, TDateTime day, TDateTime start)
{
    // The day just set is the centre of the range kept for all persons, not only for this one.
    const qint64 tag = TagNummer(day);
    m_tagesbeginne[personalNr].insert(tag, start);
    // The file stays small: only the days around the one in use are of any help offline.
    for (auto p = m_tagesbeginne.begin(); p != m_tagesbeginne.end();) {
        // With kTage 7 and day 100 set, days 93 to 107 stay and 92 goes. erase already returns the
        // next entry, so the loop must not advance by itself.
        for (auto t = p->begin(); t != p->end();)
            t = qAbs(t.key() - tag) > kTage ? p->erase(t) : std::next(t);
        // A person without any day left goes too, so no empty maps gather.
        p = p->isEmpty() ? m_tagesbeginne.erase(p) : std::next(p);
    }
}

std::optional<TDateTime> TLokaleKopie::Tagesbeginn(qint32 personalNr, TDateTime day) const
{
    const auto p = m_tagesbeginne.constFind(personalNr);
    if (p == m_tagesbeginne.cend())
        return std::nullopt;
    const auto it = p->constFind(TagNummer(day));
    return it == p->cend() ? std::nullopt : std::optional<TDateTime>(*it);
}

bool TLokaleKopie::AusDatenbank(TsDatabase &db, TDateTime heute, QString *fehler)
{
    TsTable sql;
    sql.SetDatabase(&db);
    sql.SetSelectSQL(QString::fromLatin1(kAusweiseSql));
    try {
        // Only the date is passed, since the query compares it with whole days such as DATUM and
        // AUSTRITT.
        sql.SelectParam(QStringLiteral("HEUTE"))->SetValue(QVariant::fromValue(DateOf(heute)));
        const TsDatabase::Call call(&db);
        try {
            sql.Open();
        } catch (const EFBError &e) {
            // A kept read transaction meets a restarted server first; the select writes nothing.
            if (!e.ConnectionLost() || call.Expired())
                throw;
            sql.Close();
            // Tried once more only: a second failure leaves this handler and ends in the outer
            // catch.
            sql.Open();
        }
    } catch (const EFBError &e) {
        // Only an unknown table goes on from here, with nothing to read; any other error returns
        // before a member has been touched, so the old copy stays usable.
        if (!e.TableUnknown()) {
            Setze(fehler, QStringLiteral("Die Ausweise können nicht aus der Datenbank gelesen werden: %1")
                              .arg(QString::fromUtf8(e.what())));
            return false;
        }
        // An installation from before the badges.
        sql.Close();
    }

    // Must stand after the last failing return, or the old hashes would lose their salt, and
    // before the first Hash call below, which already uses it.
    m_salz = NeuesSalz();  // the old hashes go anyway
    QHash<QByteArray, Eintrag> ausweise;
    QHash<qint32, Person> personen;
    if (sql.Active()) {
        // Column positions are looked up once before the loop and not again for every row.
        const auto index = [&](const char *name) { return sql.FieldByName(QString::fromLatin1(name))->Index(); };
        const int nummer = index("AUSWEISNR"), nr = index("PERSONALNR"), ab = index("GUELTIGAB"),
                  bis = index("GUELTIGBIS"), name = index("NAME1");
        int buchung[std::size(kBuchungsFelder)];
        for (int i = 0; i < int(std::size(kBuchungsFelder)); ++i)
            buchung[i] = index(kBuchungsFelder[i]);
        for (int row = 0; row < sql.RecordCount(); ++row) {
            const QString name1 = VarToStr(sql.RecordValue(row, name));
            if (name1.isEmpty())
                continue;  // read online, such a badge is not found either
            Eintrag e;
            e.PersonalNr = ToInt(VarToStr(sql.RecordValue(row, nr)));
            e.GueltigAb = ToDateTime(sql.RecordValue(row, ab));
            e.GueltigBis = ToDateTime(sql.RecordValue(row, bis));
            ausweise.insert(Hash(VarToStr(sql.RecordValue(row, nummer))), e);
            // A second badge of the same person adds another hash but meets the same Person, which
            // is filled again with the same name and booking.
            Person &p = personen[e.PersonalNr];
            p.Name1 = name1;
            TLetzteBuchung b;
            for (int i = 0; i < int(std::size(kBuchungsFelder)); ++i)
                *BuchungsFeld(b, i) = VarToStr(sql.RecordValue(row, buchung[i]));
            // Set even when the join found no booking, so that LetzteBuchung can tell a person
            // without bookings from an unknown one.
            p.Letzte = b;
        }
        sql.Close();
    }
    // Both lists are replaced only after all rows are read. Badges and persons no longer in the
    // result vanish with the old lists.
    m_ausweise = std::move(ausweise);
    m_personen = std::move(personen);
    m_gelesen = heute;
    Setze(fehler, {});
    return true;
}

bool TLokaleKopie::Laden(QString *fehler)
{
    // Emptied first, so each early return below leaves an empty copy and not the previous content.
    Leeren();
    QFile file(m_path);
    if (!file.exists()) {
        Setze(fehler, {});
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Setze(fehler, QStringLiteral("Die lokale Kopie %1 kann nicht gelesen werden: %2").arg(m_path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    QString warum;
    // Nothing in it: the first save made the file and ended before its copy replaced it.
    if (!bytes.isEmpty() && !Lesen(bytes, warum)) {
        // Lesen fills the members as it goes and may have stored some entries before it failed; a
        // partly read copy must not remain.
        Leeren();
        Setze(fehler, QStringLiteral("Die lokale Kopie %1 ist beschädigt (%2) und wird nicht benutzt.").arg(m_path, warum));
        return false;
    }
    Setze(fehler, {});
    return true;
}

bool TLokaleKopie::Lesen(const QByteArray &bytes, QString &warum)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        warum = parse.errorString();
        return false;
    }
    const QJsonObject o = doc.object();
    // A missing number reads as 0 and is refused, as is a document that is not an object, because
    // its object is empty.
    if (o.value(QLatin1String("Format")).toInt() != kFormat) {
        warum = QStringLiteral("unbekanntes Format");
        return false;
    }
    const auto salz = QByteArray::fromBase64Encoding(o.value(QLatin1String("Salz")).toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // Base64 is decoded strictly, since a lenient decoder would skip bad characters and could give
    // a wrong salt without notice. m_gelesen is written directly here; if a later entry fails,
    // Laden resets it.
    if (!salz || salz.decoded.size() != kSalzBytes || !ZeitAus(o.value(QLatin1String("Gelesen")), m_gelesen)) {
        warum = QStringLiteral("Kopf unlesbar");
        return false;
    }
    m_salz = *salz;
    for (const QJsonValue &v : o.value(QLatin1String("Ausweise")).toArray()) {
        const QJsonObject a = v.toObject();
        const auto hash = QByteArray::fromBase64Encoding(a.value(QLatin1String("Hash")).toString().toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
        Eintrag e;
        // One unreadable badge refuses the whole file. The hash must have the full 32 bytes of
        // SHA-256, or no number could ever match it.
        if (!hash || hash.decoded.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha256) ||
            !PersonalNrAus(a.value(QLatin1String("PersonalNr")), e.PersonalNr) ||
            !ZeitAus(a.value(QLatin1String("GueltigAb")), e.GueltigAb) ||
            !ZeitAus(a.value(QLatin1String("GueltigBis")), e.GueltigBis)) {
            warum = QStringLiteral("Ausweis unlesbar");
            return false;
        }
        m_ausweise.insert(*hash, e);
    }
    for (const QJsonValue &v : o.value(QLatin1String("Personen")).toArray()) {
        const QJsonObject p = v.toObject();
        qint32 nr = 0;
        if (!PersonalNrAus(p.value(QLatin1String("PersonalNr")), nr)) {
            warum = QStringLiteral("Person unlesbar");
            return false;
        }
        Person &person = m_personen[nr];
        person.Name1 = p.value(QLatin1String("Name1")).toString();
        // Without this key Letzte stays unset, which differs from a booking with empty texts;
        // Schreiben leaves the key out in the same case.
        if (p.contains(QLatin1String("LetzteBuchung"))) {
            const QJsonObject b = p.value(QLatin1String("LetzteBuchung")).toObject();
            TLetzteBuchung letzte;
            for (int i = 0; i < int(std::size(kBuchungsFelder)); ++i)
                *BuchungsFeld(letzte, i) = b.value(QLatin1String(kBuchungsFelder[i])).toString();
            person.Letzte = letzte;
        }
    }
    for (const QJsonValue &v : o.value(QLatin1String("Tagesbeginne")).toArray()) {
        const QJsonObject t = v.toObject();
        qint32 nr = 0;
        TDateTime tag = 0, beginn = 0;
        if (!PersonalNrAus(t.value(QLatin1String("PersonalNr")), nr) || !ZeitAus(t.value(QLatin1String("Tag")), tag) ||
            !ZeitAus(t.value(QLatin1String("Beginn")), beginn)) {
            warum = QStringLiteral("Tagesbeginn unlesbar");
            return false;
        }
        // The day was written as a date with time 00:00 and becomes the whole day number again,
        // the key that Tagesbeginn looks up.
        m_tagesbeginne[nr].insert(TagNummer(tag), beginn);
    }
    return true;
}

QByteArray TLokaleKopie::Schreiben() const
{
    QJsonArray ausweise;
    // Hashes are raw bytes, which JSON cannot hold, so they are written as Base64 and decoded
    // again in Lesen.
    for (auto it = m_ausweise.cbegin(); it != m_ausweise.cend(); ++it)
        ausweise.append(QJsonObject{{"Hash", QString::fromLatin1(it.key().toBase64())},
                                    {"PersonalNr", it->PersonalNr},
                                    {"GueltigAb", ZeitText(it->GueltigAb)},
                                    {"GueltigBis", ZeitText(it->GueltigBis)}});
    QJsonArray personen;
    for (auto it = m_personen.cbegin(); it != m_personen.cend(); ++it) {
        QJsonObject p{{"PersonalNr", it.key()}, {"Name1", it->Name1}};
        if (it->Letzte) {
            QJsonObject b;
            // A copy, because BuchungsFeld hands out pointers for writing and the stored booking
            // is const here.
            TLetzteBuchung letzte = *it->Letzte;
            for (int i = 0; i < int(std::size(kBuchungsFelder)); ++i)
                b.insert(QLatin1String(kBuchungsFelder[i]), *BuchungsFeld(letzte, i));
            p.insert(QLatin1String("LetzteBuchung"), b);
        }
        personen.append(p);
    }
    QJsonArray tagesbeginne;
    for (auto p = m_tagesbeginne.cbegin(); p != m_tagesbeginne.cend(); ++p) {
        for (auto t = p->cbegin(); t != p->cend(); ++t)
            tagesbeginne.append(QJsonObject{
                {"PersonalNr", p.key()}, {"Tag", ZeitText(double(t.key()))}, {"Beginn", ZeitText(*t)}});
    }
    const QJsonObject o{{"Format", kFormat},
                        {"Salz", QString::fromLatin1(m_salz.toBase64())},
                        {"Gelesen", ZeitText(m_gelesen)},
                        {"Ausweise", ausweise},
                        {"Personen", personen},
                        {"Tagesbeginne", tagesbeginne}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool TLokaleKopie::Speichern(QString *fehler) const
{
    // Always returns false, so each failing step can report its reason and leave in one statement.
    const auto misslungen = [&](const QString &warum) {
        Setze(fehler, QStringLiteral("Die lokale Kopie %1 kann nicht geschrieben werden: %2").arg(m_path, warum));
        return false;
    };
    // Only a directory made here gets its rights set; an existing one keeps its own. The owner's
    // execute right is needed to open files inside it.
    if (!QFileInfo::exists(m_dir)) {
        if (!QDir().mkpath(m_dir))
            return misslungen(QStringLiteral("das Verzeichnis %1 kann nicht angelegt werden").arg(m_dir));
        QFile::setPermissions(m_dir, kNurBenutzer | QFileDevice::ExeOwner);
    }
    QString warum;
    if (!NurFuerBenutzer(m_path, warum))
        return misslungen(warum);
    QSaveFile file(m_path);  // written beside and renamed: never half a copy
    const QByteArray bytes = Schreiben();
    // A short write counts as a failure too. Unless commit succeeds, the previous file stays in
    // place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return misslungen(file.errorString());
    // The rename itself is kept in the directory, so that is synced as well. If this fails, the
    // new copy is already in place, but the caller is told that it may not last.
    if (!SyncDirectory(m_dir))
        return misslungen(QStringLiteral("das Verzeichnis kann nicht gesichert werden"));
    Setze(fehler, {});
    return true;
}
