#include "berechnung.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "foundation/clock.h"
#include "foundation/settingspath.h"
#include "foundation/win1252.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/zeitdauer.h"

namespace {

// Texts are cut to this length before they are bound, because Firebird raises an error for a
// string that is too long instead of shortening it.
constexpr int kTextLaenge = 255;  // ZT_BUCHUNG.TEXT
// Goes into the write transaction as lock_timeout. When it runs out, the statement fails with one
// of the codes that FehlerArtVon classes as kNichtDurchgekommen.
constexpr int kSperrWartezeit = 4;  // seconds; below the terminal's deadline for a library call

// 36 characters in upper case, which is what the VARCHAR(36) parameter of the block in
// KommtInEinemSchritt takes.
QString neueGuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Parameters carry dates as TDateTime inside the QVariant, and alsDatum expects the same type on
// the way back.
QVariant dt(TDateTime v) { return QVariant::fromValue(v); }

// NULL, or a value of another type, becomes a default TDateTime instead of an error.
TDateTime alsDatum(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<TDateTime>() ? v.value<TDateTime>() : TDateTime();
}

// NULL counts as 0, so an empty KORREKTUR or a sum over no rows needs no special case in the
// callers.
qint64 alsZahl(const QVariant &v) { return v.isNull() ? 0 : v.toLongLong(); }

// The whole part of a date-time is its day: 45000.75 gives 45000. As an integer it can serve as a
// key for sets and maps, where comparing doubles would be fragile.
qint64 tagNr(TDateTime v) { return qint64(std::floor(v.value)); }

// A real point in time, not the zero date-time of whole-day bookings or a bare time of day.
bool echteZeit(TDateTime v) { return v.value >= 1.0; }

// The value of key in section of an INI text (section and key without case).
QString iniWert(const QString &text, const QString &section, const QString &key)
{
    // True while the lines read belong to the wanted section. Keys in front of the first section
    // header are therefore ignored, and the first match wins.
    bool drin = false;
    for (const QString &roh : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString zeile = roh.trimmed();
        if (zeile.startsWith(u'[')) {
            drin = zeile.compare(u'[' + section + u']', Qt::CaseInsensitive) == 0;
            continue;
        }
        // Only the first equals sign separates, so "Key=a=b" yields "a=b". A line that starts with
        // the sign has no key and is passed over.
        const qsizetype gleich = zeile.indexOf(u'=');
        if (drin && gleich > 0 && zeile.left(gleich).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return zeile.mid(gleich + 1).trimmed();
    }
    return {};
}

QString zeitText(TDateTime v) { return DateTimeToStr(v); }

} // namespace

QString Dauer(qint64 sekunden)
{
    // The sign is written separately because -1800 / 3600 is 0 and would lose it: -1800 gives
    // "-0:30". Seconds beyond the full minute are dropped, so 3659 gives "1:00", and hours may go
    // past 24.
    const qint64 s = std::llabs(sekunden);
    return QStringLiteral("%1%2:%3")
        .arg(sekunden < 0 ? QStringLiteral("-") : QString())
        .arg(s / 3600)
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
}

TBerechnung::TBerechnung() = default;

// Has to run before a new call from outside: Fehler only ever raises m_fehlerArt and appends to
// m_fehler, so the result of the previous call would otherwise stay. The log path is read again
// here as well.
void TBerechnung::NeuerAufruf()
{
    m_fehler.clear();
    m_fehlerArt = 0;
    m_sqlProtokoll = qEnvironmentVariable("ZTBERECHNUNG_SQLLOG");
}

int TBerechnung::FehlerArtVon(const EFBError &)
{
    // Every value of a command is checked before it is written (EBuchungsFehler: refused, with the
    // reason). What the database reports then — login, I/O, lock, deadlock, lost connection, a
    // cancelled statement, a server that is not there — says nothing about the command: nothing
    // was committed, it may be sent again. A commit cut by a lost connection is told apart where
    // the commit is made.
    return kNichtDurchgekommen;
}

void TBerechnung::Fehler(const QString &text, int art)
{
    // The class can only go up within a call, so a later plain refusal does not hide that
    // something did not get through. This relies on the numeric order of the class constants.
    m_fehlerArt = std::max(m_fehlerArt, art);
    // Keeps one message on one line: "a\r\nb" becomes "a; b", and several line breaks in a row
    // give a single separator.
    static const QRegularExpression zeilenende(QStringLiteral("\\s*(\r\n|\r|\n)\\s*"));
    m_fehler.append(QString(text).replace(zeilenende, QStringLiteral("; ")).trimmed());
}

TBerechnung::~TBerechnung()
{
    // Entladen commits and disconnects, and both may raise. An exception that left a destructor
    // would end the process.
    try {
        Entladen();
    } catch (...) {
        // the library goes away: nothing left to report to
    }
}

void TBerechnung::Laden(const QString &bediener, const QString &programm, const QString &verzeichnis,
                        const QString &datenbank)
{
    Entladen();
    m_bediener = bediener;
    m_programm = programm;
    m_verzeichnis = verzeichnis;
    m_datenbankName = datenbank;

    Datenbank();  // a failure is reported now; every later call tries again
}

void TBerechnung::Anmeldedaten()
{
    // Credentials: the library's own settings file (beside the program, else in the user's or the
    // machine's settings directory), else the environment (ISC_USER, ISC_PASSWORD). None are built in.
    // Read at every connect: a file corrected while presses wait takes effect at the next attempt.
    m_benutzer.clear();
    m_passwort.clear();
    const QString iniPath =
        m_verzeichnis.isEmpty() ? QString() : FindSettingsFile(QStringLiteral("ZTBerechnung.ini"), m_verzeichnis).path;
    QFile ini(iniPath);
    if (!iniPath.isEmpty() && ini.open(QIODevice::ReadOnly)) {
        const QString text = FromWin1252(ini.readAll());
        m_benutzer = iniWert(text, QStringLiteral("Database"), QStringLiteral("DBUserName"));
        m_passwort = iniWert(text, QStringLiteral("Database"), QStringLiteral("DBPassword"));
    }
}

void TBerechnung::Entladen()
{
    // Statements refer to the database and its transactions, so they have to go before the
    // database does.
    m_statements.clear();
    if (m_db) {
        // Taken out of the member first: if the commit or the disconnect raises, m_db is already
        // empty and the next Datenbank starts with a new object.
        std::unique_ptr<TsDatabase> db = std::move(m_db);
        if (db->Connected()) {
            if (db->DefaultTransaction()->Active())
                db->DefaultTransaction()->Commit();
            db->Disconnect();
        }
    }
    m_zeitartenGeladen = false;
    m_personen.clear();
    m_zeitarten.clear();
    m_ausgewaehlt = {};
}

// Only sets the mark. The handles stay until the next Datenbank call because the caller may still
// be using them: SetBuchungen asks its transaction for a rollback after this.
void TBerechnung::Pruefen(const EFBError &e)
{
    if (e.ConnectionLost())
        m_verbindungVerloren = true;
}

TsDatabase &TBerechnung::Datenbank()
{
    if (m_db && m_db->Connected() && !m_verbindungVerloren)
        return *m_db;
    m_statements.clear();
    if (m_verbindungVerloren) {
        // The old handles belong to a connection the server no longer knows: let them go.
        m_verbindungVerloren = false;
        m_zeitartenGeladen = false;
        std::unique_ptr<TsDatabase> alt = std::move(m_db);
        alt.reset();
    }
    if (!m_db) {
        m_db = std::make_unique<TsDatabase>();
        QObject::connect(m_db.get(), &TsDatabase::Reconnected, [this] { m_wiederVerbunden = true; });
        // A colleague's correction of the same day holds its rows for a moment: wait for it, up
        // to a bound, instead of refusing at once.
        m_db->DefaultUpdateTransaction()->SetParams({QStringLiteral("write"), QStringLiteral("wait"),
                                                     QStringLiteral("lock_timeout=%1").arg(kSperrWartezeit),
                                                     QStringLiteral("rec_version"), QStringLiteral("read_committed")});
    }
    if (m_datenbankName.trimmed().isEmpty()) {
        // The caller has not handed the load parameters yet: not the command's fault.
        m_fehlerArt = std::max(m_fehlerArt, kNichtDurchgekommen);
        throw EFBError(QStringLiteral("ZTBerechnung: keine Datenbank angegeben"));
    }
    Anmeldedaten();
    m_db->SetDatabaseName(m_datenbankName);
    m_db->SetUserName(m_benutzer);
    m_db->SetPassword(m_passwort);
    try {
        m_db->Connect();
    } catch (const EFBError &e) {
        // The reason in German first, the server's own text after it.
        const QString grund = OpenFailureReason(e);
        throw EFBError(e.SqlCode(), e.GdsCodes(),
                       QStringLiteral("ZTBerechnung: keine Verbindung zur Datenbank: ") +
                           (grund == e.Message() ? grund : grund + QStringLiteral(" (") + e.Message() + u')'));
    }
    return *m_db;
}

// Both need m_db, so Datenbank must have succeeded before. The booking handlers read through
// Schreiben too: only there do they see rows that earlier commands of the same call have written
// but not committed.
TsTransaction *TBerechnung::Lesen() const { return m_db->DefaultTransaction(); }
TsTransaction *TBerechnung::Schreiben() const { return m_db->DefaultUpdateTransaction(); }

// Hands out one prepared statement for each pair of transaction and SQL text, so repeated bookings
// do not prepare it again. The reference is shared: asking for the same pair again closes its
// cursor, so a result has to be read before the next request.
TsStatement &TBerechnung::Sql(TsTransaction *transaction, const QString &text)
{
    auto &slot = m_statements[{transaction, text}];
    if (!slot) {
        slot = std::make_unique<TsStatement>(m_db.get(), transaction);
        slot->SetSQL(text);
        slot->SetStartTransaction(true);
        slot->SetTrimCharFields(true);
    }
    // An exception may have left the cursor of an earlier use open; it is closed before new
    // parameters are set.
    slot->Close();
    return *slot;
}

// The log line is written before execution, so a statement that fails or hangs is the last one in
// the file. It holds the SQL text with its placeholders, not the values. A log that cannot be
// opened is skipped and never stops a booking.
void TBerechnung::Ausfuehren(TsStatement &statement)
{
    if (!m_sqlProtokoll.isEmpty()) {
        QFile f(m_sqlProtokoll);
        if (f.open(QIODevice::Append))
            f.write(ToWin1252(statement.SQL().simplified()) + "\n");
    }
    statement.ExecQuery();
}

// ---------------------------------------------------------------- day models and master data

TTagesmodell TBerechnung::Tagesmodell(TsTransaction *transaction, qint32 personalnr, TDateTime tag)
{
    TsStatement &q = Sql(transaction,
                         QStringLiteral("SELECT T.SOLLZEIT, T.SOLLZEIT2, T.TAGESBEGINN FROM ZT_KALENDER K "
                                        "JOIN ZT_TM T ON T.GUID = K.TM_GUID "
                                        "WHERE K.PERSONALNR = :PERSONALNR AND K.DATUM = :DATUM"));
    q.SetParam(QStringLiteral("PERSONALNR"), personalnr);
    // The calendar is compared for equality with a whole day, so the time of day has to go.
    q.SetParam(QStringLiteral("DATUM"), dt(DateOf(tag)));
    Ausfuehren(q);
    // A day without a calendar entry returns this default model with Gefunden false; that is no
    // error.
    TTagesmodell m;
    if (q.Next()) {
        m.Gefunden = true;
        m.Sollzeit = alsZahl(q.FieldValue(0));
        m.Sollzeit2 = alsZahl(q.FieldValue(1));
        m.Tagesbeginn = alsZahl(q.FieldValue(2));
    }
    q.Close();
    return m;
}

// A time before the day start of its date still belongs to the day before.
TDateTime TBerechnung::Buchungstag(qint32 personalnr, TDateTime zeit)
{
    const TDateTime tag = DateOf(zeit);
    const TTagesmodell m = Tagesmodell(Schreiben(), personalnr, tag);
    if (UhrzeitSekunden(zeit) < m.Tagesbeginn)
        return TDateTime(tag.value - 1);
    return tag;
}

// Looks the code up in a copy of the table, which is read on first use. The pointer leads into
// that copy and ends with the next reload, which a lookup of another, unknown code can trigger:
// take the needed values out before calling again. Returns null for an unknown code.
const TBerechnung::TZeitart *TBerechnung::Zeitart(TsTransaction *transaction, const QString &zeitart, bool nachgeladen)
{
    if (!m_zeitartenGeladen) {
        TsStatement &q = Sql(transaction, QStringLiteral("SELECT ZEITART, ZEITTYP, SOLLZEITTYP FROM ZT_ZEITART"));
        Ausfuehren(q);
        m_zeitarten.clear();
        while (q.Next())
            m_zeitarten.insert(q.FieldText(0).trimmed().toUpper(),
                               TZeitart{q.FieldText(1).trimmed(), int(alsZahl(q.FieldValue(2)))});
        q.Close();
        m_zeitartenGeladen = true;
    }
    auto it = m_zeitarten.constFind(zeitart.trimmed().toUpper());
    if (it == m_zeitarten.constEnd() && !nachgeladen) {
        // Added since it was read: a refusal must not come from a stale copy.
        m_zeitartenGeladen = false;
        // The flag ends the recursion: a code that is still missing after one reload is unknown.
        // Each unknown code therefore costs one read of the table.
        return Zeitart(transaction, zeitart, true);
    }
    return it == m_zeitarten.constEnd() ? nullptr : &it.value();
}

// The table name is not looked at, so any change drops the copies of both time types and persons.
void TBerechnung::AddTableStack(const QString &)
{
    // Master data changed somewhere: read it again when next needed.
    m_zeitartenGeladen = false;
    m_zeitarten.clear();
    m_personen.clear();
}

void TBerechnung::SetTagesArbeitsplan(qint32 personalnr, TDateTime tag)
{
    // Cleared before the database is touched. If the connection fails, Tagesbeginn does not go on
    // answering with the day model of the person asked for before.
    m_ausgewaehlt = {};
    Datenbank();
    m_ausgewaehlt = Tagesmodell(Lesen(), personalnr, tag);
}

// Seconds turned into a fraction of a day, the unit of TDateTime: 21600 (06:00) gives 0.25.
double TBerechnung::Tagesbeginn() const { return double(m_ausgewaehlt.Tagesbeginn) / kSecsPerDay; }

// ---------------------------------------------------------------- bookings

TBerechnung::TOffeneBuchung TBerechnung::OffeneBuchung(TsTransaction *transaction, qint32 personalnr)
{
    // Should several rows be open, the one that started last counts. Bis and Kg are not read here,
    // so a caller must not rely on them; NaechsteBuchung fills both.
    TsStatement &q = Sql(transaction, QStringLiteral("SELECT FIRST 1 GUID, DATUM, VON, TEXT, KORREKTUR, ZEITART, KSTNR, "
                                                     "KOSTENTRAEGER FROM ZT_BUCHUNG "
                                                     "WHERE PERSONALNR = :PERSONALNR AND KG = 1 ORDER BY VON DESC"));
    q.SetParam(QStringLiteral("PERSONALNR"), personalnr);
    Ausfuehren(q);
    TOffeneBuchung b;
    if (q.Next()) {
        b.Gefunden = true;
        b.Guid = q.FieldText(0);
        b.Datum = alsDatum(q.FieldValue(1));
        b.Von = alsDatum(q.FieldValue(2));
        b.Text = q.FieldText(3);
        b.Korrektur = int(alsZahl(q.FieldValue(4)));
        b.Zeitart = q.FieldText(5);
        b.KstNr = q.FieldText(6);
        b.Kostentraeger = q.FieldText(7);
    }
    q.Close();
    return b;
}

// Writes the row just as the caller has worked it out: booking day, duration and KG are not
// checked against each other here. Change and creation get the same user and the same time,
// because AENDBED and JETZT each stand twice in the statement.
void TBerechnung::Einfuegen(const TNeueBuchung &b)
{
    TsStatement &q = Sql(Schreiben(),
                         QStringLiteral("INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KSTNR, "
                                        "KOSTENTRAEGER, TEXT, KG, AUTOBUCHTYP, ZT_INFO, ANTRAG, KORREKTUR, QUELLE, AENDBED, "
                                        "AENDDATUM, CREATEBED, CREATEDATUM) VALUES (:GUID, :PERSONALNR, :DATUM, :VON, :BIS, "
                                        ":STD, :ZEITART, :KSTNR, :KOSTENTRAEGER, :TEXT, :KG, :AUTOBUCHTYP, :ZT_INFO, :ANTRAG, "
                                        ":KORREKTUR, :QUELLE, :AENDBED, :JETZT, :AENDBED, :JETZT)"));
    q.SetParam(QStringLiteral("GUID"), neueGuid());
    q.SetParam(QStringLiteral("PERSONALNR"), b.Personalnr);
    q.SetParam(QStringLiteral("DATUM"), dt(b.Datum));
    q.SetParam(QStringLiteral("VON"), dt(b.Von));
    q.SetParam(QStringLiteral("BIS"), dt(b.Bis));
    q.SetParam(QStringLiteral("STD"), b.Std);
    q.SetParam(QStringLiteral("ZEITART"), b.Zeitart);
    q.SetParam(QStringLiteral("KSTNR"), b.KstNr.trimmed());  // empty: NULL
    q.SetParam(QStringLiteral("KOSTENTRAEGER"), b.Kostentraeger);
    q.SetParam(QStringLiteral("TEXT"), b.Text.left(kTextLaenge));
    q.SetParam(QStringLiteral("KG"), b.Kg);
    q.SetParam(QStringLiteral("AUTOBUCHTYP"), b.AutoBuchTyp);
    q.SetParam(QStringLiteral("ZT_INFO"), b.ZtInfo);
    q.SetParam(QStringLiteral("ANTRAG"), b.Antrag);
    q.SetParam(QStringLiteral("KORREKTUR"), b.Korrektur);
    q.SetParam(QStringLiteral("QUELLE"), b.Quelle);
    q.SetParam(QStringLiteral("AENDBED"), b.Aendbed);
    q.SetParam(QStringLiteral("JETZT"), dt(Now()));
    Ausfuehren(q);
}

void TBerechnung::Schliessen(const TOffeneBuchung &offen, TDateTime bis, const QString &text, int korrektur,
                             const QString &aendbed)
{
    TsStatement &q = Sql(Schreiben(), QStringLiteral("UPDATE ZT_BUCHUNG SET BIS = :BIS, STD = :STD, KG = 0, TEXT = :TEXT, "
                                                     "KORREKTUR = :KORREKTUR, AENDBED = :AENDBED, AENDDATUM = :JETZT "
                                                     "WHERE GUID = :GUID"));
    q.SetParam(QStringLiteral("BIS"), dt(bis));
    q.SetParam(QStringLiteral("STD"), Zeitdauer(offen.Von, bis));
    q.SetParam(QStringLiteral("TEXT"), text.left(kTextLaenge));
    q.SetParam(QStringLiteral("KORREKTUR"), korrektur);
    q.SetParam(QStringLiteral("AENDBED"), aendbed);
    q.SetParam(QStringLiteral("JETZT"), dt(Now()));
    q.SetParam(QStringLiteral("GUID"), offen.Guid);
    Ausfuehren(q);
}

namespace {
// The range is checked before the cast, since a larger number would otherwise wrap round to
// another employee. A missing, unreadable, zero or negative number refuses the command.
qint32 personalnr(const TBookingFields &f)
{
    bool ok = false;
    const qint64 p = f.IntValue(QStringLiteral("Personalnr"), &ok);
    if (!ok || p <= 0 || p > std::numeric_limits<qint32>::max())
        throw EBuchungsFehler(QStringLiteral("Personalnr fehlt oder ist ungültig"));
    return qint32(p);
}

// For times a command cannot do without: a missing or unreadable one refuses the command, and the
// message shows the text as it was sent.
TDateTime zeitpunkt(const TBookingFields &f, const QString &key)
{
    bool ok = false;
    const TDateTime v = f.DateTimeValue(key, &ok);
    if (!ok)
        throw EBuchungsFehler(QStringLiteral("%1 \"%2\" ist kein Datum").arg(key, f.Value(key)));
    return v;
}

// The values a command writes into columns of a fixed type and length: what does not fit is the
// command's fault and is refused with the reason, before the database would fail on it.
void wertePruefen(const TBookingFields &f)
{
    struct TRegel {
        const char *key;
        int laenge;      // > 0: at most so many characters
        bool ganzeZahl;  // when not empty: a whole number within INTEGER
        bool pflicht;    // false: a value that is no number is written as NULL, not refused
    };
    static const TRegel kRegeln[] = {
        {"KSTNR", 0, true, true},       {"Kostenstelle", 0, true, true}, {"Korrektur", 0, true, false},
        {"AutoBuchTyp", 0, true, false}, {"ZT_INFO", 0, true, false},    {"Std", 0, true, false},
        {"Kostentraeger", 12, false, false}, {"Terminal", 100, false, false}, {"Quelle", 100, false, false},
        {"Aendbed", 100, false, false},  {"ID", 36, false, false},       {"Antrag", 36, false, false},
    };
    for (const TRegel &r : kRegeln) {
        const QString key = QLatin1String(r.key);
        const QString wert = f.Value(key);
        if (r.laenge > 0 && wert.size() > r.laenge)
            throw EBuchungsFehler(QStringLiteral("%1 \"%2\" ist länger als %3 Zeichen").arg(key, wert).arg(r.laenge));
        if (!r.ganzeZahl || wert.trimmed().isEmpty())
            continue;
        bool ok = false;
        const qint64 zahl = f.IntValue(key, &ok);
        if (!ok && !r.pflicht)
            continue;
        if (!ok || zahl < std::numeric_limits<qint32>::min() || zahl > std::numeric_limits<qint32>::max())
            throw EBuchungsFehler(QStringLiteral("%1 \"%2\" ist keine ganze Zahl").arg(key, wert));
    }
}

// Keeps "not given" apart from 0. A value that is no number is also stored as NULL and does not
// refuse the command.
QVariant zahlOderNull(const TBookingFields &f, const QString &key)
{
    bool ok = false;
    const qint64 v = f.IntValue(key, &ok);
    return ok ? QVariant(v) : QVariant();
}

// Lets a booking without a request be stored with ANTRAG NULL, which the search for overlapping
// requests in Auto leaves out with IS NOT NULL.
QVariant textOderNull(const QString &text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// Cost centres compare as numbers where both are ("012" is 12), else as texts.
bool gleicheKst(const QString &a, const QString &b)
{
    // An empty text is no number, so two empty ones are equal as texts, and an empty one differs
    // from "0".
    bool okA = false, okB = false;
    const qint64 na = a.trimmed().toLongLong(&okA), nb = b.trimmed().toLongLong(&okB);
    return okA && okB ? na == nb : a.trimmed() == b.trimmed();
}
} // namespace

TBerechnung::TOffeneBuchung TBerechnung::NaechsteBuchung(qint32 personalnr, TDateTime zeit)
{
    // A booking starting after zeit lies on its booking day or later, at most the day before its
    // date; one around zeit started within the week before: the index on (PERSONALNR, DATUM)
    // narrows the search to those days.
    TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT FIRST 1 GUID, DATUM, VON, BIS, KG, TEXT, KORREKTUR, ZEITART, KSTNR, "
                                                     "KOSTENTRAEGER FROM ZT_BUCHUNG WHERE PERSONALNR = :PERSONALNR "
                                                     "AND DATUM >= :AB AND (VON >= :ZEIT OR (KG = 0 AND BIS > :ZEIT)) "
                                                     "ORDER BY VON, BIS"));
    // Sorted by VON, a booking that encloses zeit comes before any that starts later. Kommt tells
    // the two cases apart by whether Von lies before its own time.
    q.SetParam(QStringLiteral("PERSONALNR"), personalnr);
    q.SetParam(QStringLiteral("AB"), dt(TDateTime(DateOf(zeit).value - 7)));
    q.SetParam(QStringLiteral("ZEIT"), dt(zeit));
    Ausfuehren(q);
    TOffeneBuchung b;
    if (q.Next()) {
        b.Gefunden = true;
        b.Guid = q.FieldText(0);
        b.Datum = alsDatum(q.FieldValue(1));
        b.Von = alsDatum(q.FieldValue(2));
        b.Bis = alsDatum(q.FieldValue(3));
        b.Kg = int(alsZahl(q.FieldValue(4)));
        b.Text = q.FieldText(5);
        b.Korrektur = int(alsZahl(q.FieldValue(6)));
        b.Zeitart = q.FieldText(7);
        b.KstNr = q.FieldText(8);
        b.Kostentraeger = q.FieldText(9);
    }
    q.Close();
    return b;
}

void TBerechnung::Paaren(const TOffeneBuchung &geht, const TBookingFields &kommt, TDateTime von)
{
    const qint32 p = qint32(kommt.IntValue(QStringLiteral("Personalnr")));
    QString text = kommt.Value(QStringLiteral("Text"));
    if (!geht.Text.isEmpty())
        text = text.isEmpty() ? geht.Text : text + QStringLiteral("; ") + geht.Text;
    const QVariant korrektur = geht.Korrektur != 0 ? QVariant(geht.Korrektur) : zahlOderNull(kommt, QStringLiteral("Korrektur"));
    TsStatement &q = Sql(Schreiben(), QStringLiteral("UPDATE ZT_BUCHUNG SET DATUM = :DATUM, VON = :VON, STD = :STD, KG = 0, "
                                                     "ZEITART = :ZEITART, KSTNR = :KSTNR, KOSTENTRAEGER = :KOSTENTRAEGER, "
                                                     "TEXT = :TEXT, KORREKTUR = :KORREKTUR, QUELLE = :QUELLE, "
                                                     "AENDBED = :AENDBED, AENDDATUM = :JETZT WHERE GUID = :GUID"));
    q.SetParam(QStringLiteral("DATUM"), dt(Buchungstag(p, von)));
    q.SetParam(QStringLiteral("VON"), dt(von));
    q.SetParam(QStringLiteral("STD"), Zeitdauer(von, geht.Bis));
    q.SetParam(QStringLiteral("ZEITART"), kommt.Value(QStringLiteral("ZEITART")));
    q.SetParam(QStringLiteral("KSTNR"), kommt.Value(QStringLiteral("KSTNR")).trimmed());  // empty: NULL
    q.SetParam(QStringLiteral("KOSTENTRAEGER"), kommt.Value(QStringLiteral("Kostentraeger")));
    q.SetParam(QStringLiteral("TEXT"), text.left(kTextLaenge));
    q.SetParam(QStringLiteral("KORREKTUR"), korrektur);
    q.SetParam(QStringLiteral("QUELLE"), kommt.Value(QStringLiteral("Terminal")));
    q.SetParam(QStringLiteral("AENDBED"), kommt.Value(QStringLiteral("Aendbed")));
    q.SetParam(QStringLiteral("JETZT"), dt(Now()));
    q.SetParam(QStringLiteral("GUID"), geht.Guid);
    Ausfuehren(q);
}

void TBerechnung::PersonPruefen(qint32 personalnr)
{
    if (m_personen.contains(personalnr))
        return;
    TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT EINTRITT, AUSTRITT FROM CM_PERSONAL WHERE PERSONALNR = :PERSONALNR"));
    q.SetParam(QStringLiteral("PERSONALNR"), personalnr);
    Ausfuehren(q);
    const bool bekannt = q.Next();
    const TBeschaeftigung b{bekannt ? DateOf(alsDatum(q.FieldValue(0))) : TDateTime(),
                            bekannt ? DateOf(alsDatum(q.FieldValue(1))) : TDateTime()};
    q.Close();
    if (!bekannt)
        throw EBuchungsFehler(QStringLiteral("Personalnr %1 ist nicht bekannt").arg(personalnr));
    m_personen.insert(personalnr, b);
}

void TBerechnung::BeschaeftigungPruefen(qint32 personalnr, TDateTime vonTag, TDateTime bisTag)
{
    const auto ausserhalb = [&](const TBeschaeftigung &b) {
        return (b.Eintritt.value != 0 && DateOf(vonTag).value < b.Eintritt.value) ||
               (b.Austritt.value != 0 && DateOf(bisTag).value > b.Austritt.value);
    };
    if (!ausserhalb(m_personen.value(personalnr)))
        return;
    m_personen.remove(personalnr);
    PersonPruefen(personalnr);
    const TBeschaeftigung b = m_personen.value(personalnr);
    if (!ausserhalb(b))
        return;
    const QString tage = vonTag.value == bisTag.value
                             ? QStringLiteral("Buchungstag %1").arg(DateToStr(vonTag))
                             : QStringLiteral("Zeitraum %1 bis %2").arg(DateToStr(vonTag), DateToStr(bisTag));
    if (b.Eintritt.value != 0 && DateOf(vonTag).value < b.Eintritt.value)
        throw EBuchungsFehler(QStringLiteral("Personalnr %1 ist erst ab %2 beschäftigt (%3)")
                                  .arg(QString::number(personalnr), DateToStr(b.Eintritt), tage));
    throw EBuchungsFehler(QStringLiteral("Personalnr %1 war nur bis %2 beschäftigt (%3)")
                              .arg(QString::number(personalnr), DateToStr(b.Austritt), tage));
}

void TBerechnung::BeschaeftigungPruefenBei(qint32 personalnr, TDateTime zeit)
{
    // The booking day is the date or the day before: only on the first day of the employment and
    // the day after its last does the day model decide.
    const TBeschaeftigung b = m_personen.value(personalnr);
    const TDateTime datum = DateOf(zeit);
    const bool rand = (b.Eintritt.value != 0 && datum.value == b.Eintritt.value) ||
                      (b.Austritt.value != 0 && datum.value == b.Austritt.value + 1);
    const TDateTime tag = rand ? Buchungstag(personalnr, zeit) : datum;
    BeschaeftigungPruefen(personalnr, tag, tag);
}

void TBerechnung::ZeitartPruefen(const QString &zeitart)
{
    // Tested before the lookup, which would otherwise read the whole table again for an empty
    // code.
    if (zeitart.trimmed().isEmpty())
        throw EBuchungsFehler(QStringLiteral("Zeitart fehlt"));
    if (!Zeitart(Schreiben(), zeitart))
        throw EBuchungsFehler(QStringLiteral("Zeitart \"%1\" ist nicht bekannt").arg(zeitart));
}

void TBerechnung::Kommt(const TBookingFields &f)
{
    const qint32 p = personalnr(f);
    const TDateTime von = zeitpunkt(f, QStringLiteral("Von"));
    const QString zeitart = f.Value(QStringLiteral("ZEITART")).trimmed();
    ZeitartPruefen(zeitart);
    BeschaeftigungPruefenBei(p, von);
    const QString aendbed = f.Value(QStringLiteral("Aendbed"));
    const auto dieselbe = [&](const TOffeneBuchung &b) {
        return b.Gefunden && Zeitdauer(b.Von, von) == 0 && b.Zeitart.compare(zeitart, Qt::CaseInsensitive) == 0 &&
               gleicheKst(b.KstNr, f.Value(QStringLiteral("KSTNR"))) &&
               b.Kostentraeger.trimmed() == f.Value(QStringLiteral("Kostentraeger")).trimmed();
    };
    // The row a clock-in writes: open (Kg 1) or, closed by a later booking, ending at bis (Kg 0).
    const auto neueBuchung = [&](TDateTime bis, int kg) {
        TNeueBuchung n;
        n.Personalnr = p;
        n.Datum = Buchungstag(p, von);
        n.Von = von;
        n.Bis = bis;
        n.Std = Zeitdauer(von, bis);
        n.Zeitart = f.Value(QStringLiteral("ZEITART"));
        n.KstNr = f.Value(QStringLiteral("KSTNR"));
        n.Kostentraeger = f.Value(QStringLiteral("Kostentraeger"));
        n.Text = f.Value(QStringLiteral("Text"));
        n.Kg = kg;
        n.Korrektur = zahlOderNull(f, QStringLiteral("Korrektur"));
        n.Quelle = f.Value(QStringLiteral("Terminal"));
        n.Aendbed = aendbed;
        return n;
    };
    if (KommtInEinemSchritt(f, p, von))
        return;
    const TOffeneBuchung offen = OffeneBuchung(Schreiben(), p);
    // The same clock-in once more (a queue row booked before its removal was lost): already booked.
    if (dieselbe(offen))
        return;
    // Not after the open clock-in, or none is open: presses of other terminals may have come first.
    // What follows this time decides, not what arrived last.
    if (!offen.Gefunden || von.value < offen.Von.value) {
        const TOffeneBuchung danach = NaechsteBuchung(p, von);
        if (dieselbe(danach))
            return;
        // Inside a closed booking: a clock-in cannot split it.
        if (danach.Gefunden && danach.Von.value < von.value)
            throw EBuchungsFehler(QStringLiteral("Kommt %1 liegt in der Buchung %2 bis %3")
                                      .arg(zeitText(von), zeitText(danach.Von), zeitText(danach.Bis)));
        // Pairs lie within a day: what comes later than that belongs to another shift.
        const bool nah = danach.Gefunden && danach.Von.value - von.value < 1.0;
        // A clock-out that found no clock-in and nothing between: this is its clock-in.
        if (nah && danach.Kg == 2) {
            Paaren(danach, f, von);
            return;
        }
        // A clock-in before a later one is a change of time type: it ends where that one starts.
        if (nah) {
            Einfuegen(neueBuchung(danach.Von, 0));
            return;
        }
    }
    if (offen.Gefunden && von.value < offen.Von.value)
        throw EBuchungsFehler(QStringLiteral("Kommt %1 liegt vor der offenen Kommt-Buchung %2")
                                  .arg(zeitText(von), zeitText(offen.Von)));

    // A clock-in while present changes time type, cost centre or cost unit: the open one ends here.
    if (offen.Gefunden)
        Schliessen(offen, von, offen.Text, offen.Korrektur, aendbed);

    Einfuegen(neueBuchung(von, 1));
}

bool TBerechnung::KommtInEinemSchritt(const TBookingFields &f, qint32 p, TDateTime von)
{
    // The usual clock-in in one round trip to the server: none open, or one open since an earlier
    // time, and nothing booked after von. Everything else (the same clock-in again, presses that
    // arrive out of order) the block leaves untouched for the rules below (ERGEBNIS 0). The server
    // knows no time zone: the zone before von comes along (ZonenStreckeVor), and an open clock-in
    // from before it is left to the rules too.
    TsStatement &q = Sql(Schreiben(), QStringLiteral(
        "EXECUTE BLOCK (P INTEGER = :PERSONALNR, VON TIMESTAMP = :VON, AB TIMESTAMP = :AB, TAG TIMESTAMP = :TAG, "
        "VORTAG TIMESTAMP = :VORTAG, SEK INTEGER = :SEK, NEU VARCHAR(36) = :GUID, ZEITART VARCHAR(10) = :ZEITART, "
        "KSTNR INTEGER = :KSTNR, KTR VARCHAR(12) = :KOSTENTRAEGER, TXT VARCHAR(255) = :TEXT, "
        "KORREKTUR INTEGER = :KORREKTUR, QUELLE VARCHAR(100) = :QUELLE, AENDBED VARCHAR(100) = :AENDBED, "
        "JETZT TIMESTAMP = :JETZT, ZONE_AB TIMESTAMP = :ZONE_AB, ZONE_WECHSEL TIMESTAMP = :ZONE_WECHSEL, "
        "ZONE_VERSATZ INTEGER = :ZONE_VERSATZ) RETURNS (ERGEBNIS INTEGER) AS "
        "DECLARE VARIABLE O_GUID VARCHAR(36); DECLARE VARIABLE O_VON TIMESTAMP; DECLARE VARIABLE BEGINN INTEGER; "
        "DECLARE VARIABLE MS DOUBLE PRECISION; "
        "BEGIN "
        "  ERGEBNIS = 0; "
        "  SELECT FIRST 1 GUID, VON FROM ZT_BUCHUNG WHERE PERSONALNR = :P AND KG = 1 ORDER BY VON DESC "
        "    INTO :O_GUID, :O_VON; "
        "  IF (:O_GUID IS NULL) THEN BEGIN "
        "    IF (EXISTS (SELECT 1 FROM ZT_BUCHUNG WHERE PERSONALNR = :P AND DATUM >= :AB "
        "        AND (VON >= :VON OR (KG = 0 AND BIS > :VON)))) THEN BEGIN SUSPEND; EXIT; END "
        "  END ELSE BEGIN "
        "    MS = DATEDIFF(MILLISECOND FROM :O_VON TO :VON) + IIF(:O_VON < :ZONE_WECHSEL, :ZONE_VERSATZ * 1000, 0); "
        "    IF (:MS < 500 OR :O_VON < :ZONE_AB) THEN BEGIN SUSPEND; EXIT; END "
        "    UPDATE ZT_BUCHUNG SET BIS = :VON, STD = CAST(:MS / 1000.0 AS INTEGER), "
        "      KG = 0, TEXT = COALESCE(TEXT, ''), KORREKTUR = COALESCE(KORREKTUR, 0), AENDBED = :AENDBED, "
        "      AENDDATUM = :JETZT WHERE GUID = :O_GUID; "
        "  END "
        "  SELECT FIRST 1 T.TAGESBEGINN FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID "
        "    WHERE K.PERSONALNR = :P AND K.DATUM = :TAG INTO :BEGINN; "
        "  INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KSTNR, KOSTENTRAEGER, TEXT, KG, "
        "    KORREKTUR, QUELLE, AENDBED, AENDDATUM, CREATEBED, CREATEDATUM) VALUES (:NEU, :P, "
        "    IIF(:SEK < COALESCE(:BEGINN, 0), :VORTAG, :TAG), :VON, :VON, 0, :ZEITART, :KSTNR, :KTR, :TXT, 1, "
        "    :KORREKTUR, :QUELLE, :AENDBED, :JETZT, :AENDBED, :JETZT); "
        "  ERGEBNIS = 1; "
        "  SUSPEND; "
        "END"));
    const TDateTime tag = DateOf(von);
    q.SetParam(QStringLiteral("PERSONALNR"), p);
    q.SetParam(QStringLiteral("VON"), dt(von));
    q.SetParam(QStringLiteral("AB"), dt(TDateTime(tag.value - 7)));
    q.SetParam(QStringLiteral("TAG"), dt(tag));
    q.SetParam(QStringLiteral("VORTAG"), dt(TDateTime(tag.value - 1)));
    q.SetParam(QStringLiteral("SEK"), UhrzeitSekunden(von));
    q.SetParam(QStringLiteral("GUID"), neueGuid());
    q.SetParam(QStringLiteral("ZEITART"), f.Value(QStringLiteral("ZEITART")));
    q.SetParam(QStringLiteral("KSTNR"), f.Value(QStringLiteral("KSTNR")).trimmed());  // empty: NULL
    q.SetParam(QStringLiteral("KOSTENTRAEGER"), f.Value(QStringLiteral("Kostentraeger")));
    q.SetParam(QStringLiteral("TEXT"), f.Value(QStringLiteral("Text")).left(kTextLaenge));
    q.SetParam(QStringLiteral("KORREKTUR"), zahlOderNull(f, QStringLiteral("Korrektur")));
    q.SetParam(QStringLiteral("QUELLE"), f.Value(QStringLiteral("Terminal")));
    q.SetParam(QStringLiteral("AENDBED"), f.Value(QStringLiteral("Aendbed")));
    q.SetParam(QStringLiteral("JETZT"), dt(Now()));
    const TZonenStrecke zone = ZonenStreckeVor(von);
    q.SetParam(QStringLiteral("ZONE_AB"), dt(zone.Ab));
    q.SetParam(QStringLiteral("ZONE_WECHSEL"), dt(zone.Wechsel));
    q.SetParam(QStringLiteral("ZONE_VERSATZ"), zone.Versatz);
    Ausfuehren(q);
    const bool gebucht = q.Next() && alsZahl(q.FieldValue(0)) == 1;
    q.Close();
    return gebucht;
}

void TBerechnung::Geht(const TBookingFields &f)
{
    const qint32 p = personalnr(f);
    const TDateTime bis = zeitpunkt(f, QStringLiteral("BIS"));
    const QString text = f.Value(QStringLiteral("Text"));
    const int korrektur = int(f.IntValue(QStringLiteral("Korrektur")));
    const QString aendbed = f.Value(QStringLiteral("Aendbed"));
    const TOffeneBuchung offen = OffeneBuchung(Schreiben(), p);
    // Inside the hour the clocks repeat, a later clock-out may show an earlier wall time.
    if (offen.Gefunden && ZeitdauerMs(offen.Von, bis) >= 0) {
        QString neuerText = offen.Text;
        if (!text.isEmpty())
            neuerText = neuerText.isEmpty() ? text : neuerText + QStringLiteral("; ") + text;
        Schliessen(offen, bis, neuerText, korrektur != 0 ? korrektur : offen.Korrektur, aendbed);
        return;
    }
    // A booking that already ends at this time without being open is this clock-out once more
    // (a replayed queue row, or a second press in the same second): nothing new to book.
    {
        TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT FIRST 1 GUID FROM ZT_BUCHUNG WHERE PERSONALNR = :PERSONALNR "
                                                         "AND BIS = :BIS AND KG <> 1"));
        q.SetParam(QStringLiteral("PERSONALNR"), p);
        q.SetParam(QStringLiteral("BIS"), dt(bis));
        Ausfuehren(q);
        const bool schonGebucht = q.Next();
        q.Close();
        if (schonGebucht)
            return;
    }
    // A clock-out that arrives after the next clock-in: that clock-in closed the booking it falls
    // into as a change of time type; the booking ends here instead.
    {
        TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT FIRST 1 B.GUID, B.VON, B.TEXT, B.KORREKTUR FROM ZT_BUCHUNG B "
                                                         "WHERE B.PERSONALNR = :PERSONALNR AND B.KG = 0 AND B.VON < :BIS "
                                                         "AND B.BIS > :BIS AND EXISTS (SELECT 1 FROM ZT_BUCHUNG N "
                                                         "WHERE N.PERSONALNR = B.PERSONALNR AND N.VON = B.BIS "
                                                         "AND N.GUID <> B.GUID) ORDER BY B.VON DESC"));
        q.SetParam(QStringLiteral("PERSONALNR"), p);
        q.SetParam(QStringLiteral("BIS"), dt(bis));
        Ausfuehren(q);
        TOffeneBuchung umfasst;
        if (q.Next()) {
            umfasst.Gefunden = true;
            umfasst.Guid = q.FieldText(0);
            umfasst.Von = alsDatum(q.FieldValue(1));
            umfasst.Text = q.FieldText(2);
            umfasst.Korrektur = int(alsZahl(q.FieldValue(3)));
        }
        q.Close();
        if (umfasst.Gefunden) {
            QString neuerText = umfasst.Text;
            if (!text.isEmpty())
                neuerText = neuerText.isEmpty() ? text : neuerText + QStringLiteral("; ") + text;
            Schliessen(umfasst, bis, neuerText, korrektur != 0 ? korrektur : umfasst.Korrektur, aendbed);
            return;
        }
    }
    if (offen.Gefunden)
        throw EBuchungsFehler(QStringLiteral("Geht %1 liegt vor Kommt %2").arg(zeitText(bis), zeitText(offen.Von)));
    // Clock-out without clock-in: kept as such for the installation to sort out.
    BeschaeftigungPruefenBei(p, bis);
    TNeueBuchung b;
    b.Personalnr = p;
    b.Datum = Buchungstag(p, bis);
    b.Von = b.Bis = bis;
    b.Kg = 2;
    b.Text = text;
    b.Korrektur = korrektur;
    b.Quelle = f.Value(QStringLiteral("Terminal"));
    b.Aendbed = aendbed;
    Einfuegen(b);
}

void TBerechnung::Standard(const TBookingFields &f)
{
    const qint32 p = personalnr(f);
    const QString id = f.Value(QStringLiteral("ID")).trimmed();
    TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT B.PERSONALNR, B.DATUM, B.VON, B.BIS, B.STD, B.KG, B.ZEITART, "
                                                     "B.AUTOBUCHTYP, B.KSTNR, B.KOSTENTRAEGER, B.TEXT, B.QUELLE, A.STATUS "
                                                     "FROM ZT_BUCHUNG B LEFT JOIN ZT_ANTRAG A ON A.GUID = B.ANTRAG "
                                                     "WHERE B.GUID = :GUID"));
    q.SetParam(QStringLiteral("GUID"), id);
    Ausfuehren(q);
    if (id.isEmpty() || !q.Next() || q.FieldValue(0).toInt() != p) {
        q.Close();
        throw EBuchungsFehler(QStringLiteral("Buchung \"%1\" nicht vorhanden").arg(id));
    }
    // A day of a submitted or approved leave request changes by the request (withdraw, reject).
    if (!q.FieldIsNull(12) && (q.FieldValue(12).toInt() == 1 || q.FieldValue(12).toInt() == 2)) {
        q.Close();
        throw EBuchungsFehler(QStringLiteral("Buchung \"%1\" gehört zu einem abgegebenen oder genehmigten Antrag und "
                                             "wird über den Antrag geändert").arg(id));
    }
    const TDateTime altDatum = alsDatum(q.FieldValue(1));
    const TDateTime altVon = alsDatum(q.FieldValue(2));
    TDateTime datum = altDatum;
    TDateTime von = altVon;
    TDateTime bis = alsDatum(q.FieldValue(3));
    qint64 std = alsZahl(q.FieldValue(4));
    int kg = int(alsZahl(q.FieldValue(5)));
    const QString altZeitart = q.FieldText(6);
    QVariant autoBuchTyp = q.FieldValue(7);
    QString kst = q.FieldText(8), ktr = q.FieldText(9), text = q.FieldText(10), quelle = q.FieldText(11);
    q.Close();

    // What the command carries replaces the stored value; what it leaves out stays.
    const auto has = [&](const char *key) { return f.Has(QLatin1String(key)); };
    if (has("DATUM"))
        datum = DateOf(zeitpunkt(f, QStringLiteral("DATUM")));
    if (has("VON"))
        von = zeitpunkt(f, QStringLiteral("VON"));
    if (has("Bis"))
        bis = zeitpunkt(f, QStringLiteral("Bis"));
    const QString zeitart = has("Zeitart") ? f.Value(QStringLiteral("Zeitart")) : altZeitart;
    // Empty stays possible: a clock-out without clock-in has no time type.
    if (has("Zeitart") && !zeitart.trimmed().isEmpty())
        ZeitartPruefen(zeitart);
    if (has("AutoBuchTyp"))
        autoBuchTyp = zahlOderNull(f, QStringLiteral("AutoBuchTyp"));
    if (has("Kostenstelle"))
        kst = f.Value(QStringLiteral("Kostenstelle"));
    if (has("Kostentraeger"))
        ktr = f.Value(QStringLiteral("Kostentraeger"));
    if (has("Text"))
        text = f.Value(QStringLiteral("Text"));
    if (has("Quelle"))
        quelle = f.Value(QStringLiteral("Quelle"));

    // A whole-day booking sent back with its day's midnight as start and end (the day view adds
    // the day to bare times) stays a whole-day booking with its duration.
    if (!echteZeit(altVon) && TimeOf(von).value == 0 && TimeOf(bis).value == 0 && DateOf(von) == DateOf(bis))
        von = bis = TDateTime(0.0);

    if (echteZeit(von) && echteZeit(bis)) {
        if (ZeitdauerMs(von, bis) < 0)
            throw EBuchungsFehler(QStringLiteral("Bis %1 liegt vor Von %2").arg(zeitText(bis), zeitText(von)));
        std = Zeitdauer(von, bis);
        if ((kg == 1 || kg == 2) && std > 0)
            kg = 0;  // it has both ends now
    } else if (has("Std")) {
        bool ok = false;
        const qint64 sent = f.IntValue(QStringLiteral("Std"), &ok);
        if (!ok)
            throw EBuchungsFehler(QStringLiteral("Std \"%1\" ist keine Zahl").arg(f.Value(QStringLiteral("Std"))));
        std = sent;
    }

    BeschaeftigungPruefen(p, datum, datum);
    TsStatement &u = Sql(Schreiben(), QStringLiteral("UPDATE ZT_BUCHUNG SET DATUM = :DATUM, VON = :VON, BIS = :BIS, STD = :STD, "
                                                     "KG = :KG, ZEITART = :ZEITART, AUTOBUCHTYP = :AUTOBUCHTYP, KSTNR = :KSTNR, "
                                                     "KOSTENTRAEGER = :KOSTENTRAEGER, TEXT = :TEXT, QUELLE = :QUELLE, "
                                                     "AENDBED = :AENDBED, AENDDATUM = :JETZT WHERE GUID = :GUID"));
    u.SetParam(QStringLiteral("DATUM"), dt(datum));
    u.SetParam(QStringLiteral("VON"), dt(von));
    u.SetParam(QStringLiteral("BIS"), dt(bis));
    u.SetParam(QStringLiteral("STD"), std);
    u.SetParam(QStringLiteral("KG"), kg);
    u.SetParam(QStringLiteral("ZEITART"), zeitart);
    u.SetParam(QStringLiteral("AUTOBUCHTYP"), autoBuchTyp);
    u.SetParam(QStringLiteral("KSTNR"), kst.trimmed());
    u.SetParam(QStringLiteral("KOSTENTRAEGER"), ktr);
    u.SetParam(QStringLiteral("TEXT"), text.left(kTextLaenge));
    u.SetParam(QStringLiteral("QUELLE"), quelle);
    u.SetParam(QStringLiteral("AENDBED"), f.Value(QStringLiteral("Aendbed")));
    u.SetParam(QStringLiteral("JETZT"), dt(Now()));
    u.SetParam(QStringLiteral("GUID"), id);
    Ausfuehren(u);

    // A whole-day (leave) booking changed: its account, before and after, follows.
    if (!echteZeit(altVon))
        KontoVormerken(p, altZeitart, altDatum);
    if (!echteZeit(von))
        KontoVormerken(p, zeitart, datum);
}

void TBerechnung::Auto(const TBookingFields &f)
{
    const qint32 p = personalnr(f);
    const TDateTime von = DateOf(zeitpunkt(f, QStringLiteral("vonDatum")));
    const TDateTime bis = DateOf(zeitpunkt(f, QStringLiteral("bisDatum")));
    if (bis.value < von.value)
        throw EBuchungsFehler(QStringLiteral("bisDatum %1 liegt vor vonDatum %2").arg(DateToStr(bis), DateToStr(von)));
    if (bis.value - von.value > 800)
        throw EBuchungsFehler(QStringLiteral("Zeitraum %1 bis %2 ist zu lang").arg(DateToStr(von), DateToStr(bis)));
    BeschaeftigungPruefen(p, von, bis);
    const QString zeitartCode = f.Value(QStringLiteral("Zeitart"));
    const TZeitart *zeitart = Zeitart(Schreiben(), zeitartCode);
    if (!zeitart)
        throw EBuchungsFehler(QStringLiteral("Zeitart \"%1\" ist nicht bekannt").arg(zeitartCode));
    const int sollzeittyp = zeitart->Sollzeittyp;
    QString tage = f.Value(QStringLiteral("Tage"));
    if (!f.Has(QStringLiteral("Tage")))
        tage = QStringLiteral("1111111");
    const QVariant autoBuchTyp = zahlOderNull(f, QStringLiteral("AutoBuchTyp"));
    const bool halb = autoBuchTyp.toLongLong() == 2;
    const QVariant ztInfo = f.Has(QStringLiteral("ZT_INFO")) ? zahlOderNull(f, QStringLiteral("ZT_INFO")) : QVariant(0);
    const QString antrag = f.Value(QStringLiteral("Antrag")).trimmed();

    // Everything about the range in three statements: day models, holidays, days already booked.
    std::map<qint64, TTagesmodell> modelle;
    {
        TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT K.DATUM, T.SOLLZEIT, T.SOLLZEIT2 FROM ZT_KALENDER K "
                                                         "JOIN ZT_TM T ON T.GUID = K.TM_GUID WHERE K.PERSONALNR = :PERSONALNR "
                                                         "AND K.DATUM >= :VON AND K.DATUM <= :BIS"));
        q.SetParam(QStringLiteral("PERSONALNR"), p);
        q.SetParam(QStringLiteral("VON"), dt(von));
        q.SetParam(QStringLiteral("BIS"), dt(bis));
        Ausfuehren(q);
        while (q.Next()) {
            TTagesmodell m;
            m.Gefunden = true;
            m.Sollzeit = alsZahl(q.FieldValue(1));
            m.Sollzeit2 = alsZahl(q.FieldValue(2));
            modelle[tagNr(alsDatum(q.FieldValue(0)))] = m;
        }
        q.Close();
    }
    QSet<qint64> feiertage;
    {
        TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT DATUM FROM CM_FEIERTAG WHERE DATUM >= :VON AND DATUM <= :BIS "
                                                         "AND FILIALE = 0 AND OK = '1'"));
        q.SetParam(QStringLiteral("VON"), dt(von));
        q.SetParam(QStringLiteral("BIS"), dt(bis));
        Ausfuehren(q);
        while (q.Next())
            feiertage.insert(tagNr(alsDatum(q.FieldValue(0))));
        q.Close();
    }
    // A request whose commands arrive twice books its days once.
    QSet<qint64> gebucht;
    if (!antrag.isEmpty()) {
        TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT DATUM FROM ZT_BUCHUNG WHERE PERSONALNR = :PERSONALNR "
                                                         "AND ANTRAG = :ANTRAG AND DATUM >= :VON AND DATUM <= :BIS"));
        q.SetParam(QStringLiteral("PERSONALNR"), p);
        q.SetParam(QStringLiteral("ANTRAG"), antrag);
        q.SetParam(QStringLiteral("VON"), dt(von));
        q.SetParam(QStringLiteral("BIS"), dt(bis));
        Ausfuehren(q);
        while (q.Next())
            gebucht.insert(tagNr(alsDatum(q.FieldValue(0))));
        q.Close();
    }
    // Overlapping requests: a day another request already takes whole stays as it is; a day of which
    // it takes one half is booked for the other half only.
    std::map<qint64, std::pair<int, qint64>> belegt;  // day: half days taken, the half taken (ZT_INFO)
    {
        TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT B.DATUM, B.AUTOBUCHTYP, B.ZT_INFO FROM ZT_BUCHUNG B "
                                                         "JOIN ZT_ZEITART Z ON Z.ZEITART = B.ZEITART "
                                                         "WHERE B.PERSONALNR = :PERSONALNR AND B.DATUM >= :VON AND B.DATUM <= :BIS "
                                                         "AND B.VON < :TAG1 AND B.BIS < :TAG1 AND Z.ZEITTYP = 'U' "
                                                         "AND B.ANTRAG IS NOT NULL AND B.ANTRAG <> :ANTRAG"));
        q.SetParam(QStringLiteral("PERSONALNR"), p);
        q.SetParam(QStringLiteral("VON"), dt(von));
        q.SetParam(QStringLiteral("BIS"), dt(bis));
        q.SetParam(QStringLiteral("TAG1"), dt(TDateTime(1.0)));
        q.SetParam(QStringLiteral("ANTRAG"), antrag);
        Ausfuehren(q);
        while (q.Next()) {
            auto &[halbe, haelfte] = belegt[tagNr(alsDatum(q.FieldValue(0)))];
            halbe += alsZahl(q.FieldValue(1)) == 2 ? 1 : 2;
            haelfte = alsZahl(q.FieldValue(2));
        }
        q.Close();
    }

    for (qint64 tag = tagNr(von); tag <= tagNr(bis); ++tag) {
        const int wochentag = (DayOfWeek(TDateTime(double(tag))) + 5) % 7;  // Monday 0 ... Sunday 6
        if (tage.mid(wochentag, 1) != QLatin1String("1") || feiertage.contains(tag) || gebucht.contains(tag))
            continue;
        const auto m = modelle.find(tag);
        if (m == modelle.end())
            continue;
        const qint64 soll = sollzeittyp == 1 ? m->second.Sollzeit : m->second.Sollzeit2;
        if (soll <= 0)
            continue;
        bool tagHalb = halb;
        QVariant tagAutoBuchTyp = autoBuchTyp;
        QVariant tagZtInfo = ztInfo;
        if (const auto b = belegt.find(tag); b != belegt.end()) {
            const auto [halbe, haelfte] = b->second;
            if (halbe >= 2)
                continue;
            // The free half: the other one of a named half, else the half the command names.
            tagHalb = true;
            tagAutoBuchTyp = 2;
            if (haelfte == 1 || haelfte == 2)
                tagZtInfo = 3 - haelfte;
        }
        TNeueBuchung b;
        b.Personalnr = p;
        b.Datum = TDateTime(double(tag));
        b.Von = b.Bis = TDateTime(0.0);
        b.Std = tagHalb ? soll / 2 : soll;
        b.Zeitart = zeitartCode;
        b.Kg = 0;
        b.AutoBuchTyp = tagAutoBuchTyp;
        b.ZtInfo = tagZtInfo;
        b.Antrag = textOderNull(antrag);
        b.Quelle = f.Value(QStringLiteral("Quelle"));
        b.Aendbed = f.Value(QStringLiteral("Aendbed"));
        Einfuegen(b);
        KontoVormerken(p, zeitartCode, b.Datum);
    }
}

void TBerechnung::IdLoeschen(const TBookingFields &f)
{
    // The row is read before it is deleted because its owner has to be checked, and its date and
    // time type are needed afterwards to find the account.
    const qint32 p = personalnr(f);
    const QString id = f.Value(QStringLiteral("ID")).trimmed();
    TsStatement &q = Sql(Schreiben(), QStringLiteral("SELECT PERSONALNR, DATUM, ZEITART FROM ZT_BUCHUNG WHERE GUID = :GUID"));
    q.SetParam(QStringLiteral("GUID"), id);
    Ausfuehren(q);
    if (!q.Next()) {
        q.Close();
        return;  // already gone: nothing to do
    }
    const qint32 besitzer = q.FieldValue(0).toInt();
    const TDateTime datum = alsDatum(q.FieldValue(1));
    const QString zeitart = q.FieldText(2);
    q.Close();
    if (besitzer != p)
        throw EBuchungsFehler(QStringLiteral("Buchung \"%1\" gehört nicht zu Personalnr %2").arg(id).arg(p));

    TsStatement &d = Sql(Schreiben(), QStringLiteral("DELETE FROM ZT_BUCHUNG WHERE GUID = :GUID"));
    d.SetParam(QStringLiteral("GUID"), id);
    Ausfuehren(d);
    // Noted for bookings with clock times too. That does no harm, since the account is counted
    // anew and not reduced by the deleted row.
    KontoVormerken(p, zeitart, datum);
}

void TBerechnung::KontoVormerken(qint32 personalnr, const QString &zeitart, TDateTime datum)
{
    // Time types that are unknown or have no class belong to no account and are passed over. The
    // entry goes into a set, so a leave of ten days within one year causes a single recount.
    const TZeitart *z = Zeitart(Schreiben(), zeitart);
    if (z && !z->Zeittyp.isEmpty())
        m_konten.insert({personalnr, z->Zeittyp, YearOf(datum)});
}

// Leave account of a class and year: TAGE counts the half days of its whole-day bookings up to
// today, GEPLANT those after today (a booking of AutoBuchTyp 2 is half a day).
void TBerechnung::KontenAktualisieren()
{
    // Counts anew from the bookings instead of adding and subtracting, so a replayed or refused
    // command cannot make the account drift. It runs in the write transaction and therefore sees
    // the rows just written. Where ZT_ZEITTYP has no row for the person, class and year, the
    // update changes nothing and none is created.
    const TDateTime heute = Date();
    for (const auto &[p, zeittyp, jahr] : m_konten) {
        // The subquery is used twice and differs only in the comparison with today. Three whole
        // days and a half one in the past give TAGE 3 * 2 + 1 = 7.
        const QString teil = QStringLiteral(
            "(SELECT COALESCE(SUM(IIF(B.AUTOBUCHTYP = 2, 1, 2)), 0) FROM ZT_BUCHUNG B "
            "JOIN ZT_ZEITART Z ON Z.ZEITART = B.ZEITART WHERE B.PERSONALNR = :PERSONALNR AND Z.ZEITTYP = :ZEITTYP "
            "AND B.DATUM >= :JAHRANFANG AND B.DATUM < :JAHRENDE AND B.VON < :TAG1 AND B.DATUM %1 :HEUTE)");
        TsStatement &u = Sql(Schreiben(), QStringLiteral("UPDATE ZT_ZEITTYP SET TAGE = %1, GEPLANT = %2 "
                                                         "WHERE ZEITTYP = :ZEITTYP AND PERSONALNR = :PERSONALNR AND JAHR = :JAHR")
                                              .arg(teil.arg(QStringLiteral("<=")), teil.arg(QStringLiteral(">"))));
        u.SetParam(QStringLiteral("PERSONALNR"), p);
        u.SetParam(QStringLiteral("ZEITTYP"), zeittyp);
        u.SetParam(QStringLiteral("JAHR"), jahr);
        u.SetParam(QStringLiteral("JAHRANFANG"), dt(EncodeDate(jahr, 1, 1)));
        // The end is exclusive: the first day of the following year is no longer counted.
        u.SetParam(QStringLiteral("JAHRENDE"), dt(EncodeDate(jahr + 1, 1, 1)));
        u.SetParam(QStringLiteral("TAG1"), dt(TDateTime(1.0)));
        u.SetParam(QStringLiteral("HEUTE"), dt(heute));
        Ausfuehren(u);
    }
    m_konten.clear();
}

void TBerechnung::Buche(const QString &befehl)
{
    const TBookingFields f(befehl);
    const QString art = f.Kind();
    const auto ist = [&](const char *name) { return art.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    // Bookings belong to a person of the installation. Removing one stays possible for a number
    // that is gone since.
    if (ist("Kommt") || ist("GEHT") || ist("Standard") || ist("auto"))
        PersonPruefen(personalnr(f));
    wertePruefen(f);
    if (ist("Kommt"))
        Kommt(f);
    else if (ist("GEHT"))
        Geht(f);
    else if (ist("Standard"))
        Standard(f);
    else if (ist("auto"))
        Auto(f);
    else if (ist("ID_Loeschen"))
        IdLoeschen(f);
    else
        throw EBuchungsFehler(QStringLiteral("Buchungsart \"%1\" ist nicht bekannt").arg(art));
}

void TBerechnung::SetBuchungen(const QString &text)
{
    const QStringList befehle = SplitCommands(text);
    if (befehle.isEmpty())
        return;
    Datenbank();
    TsTransaction *t = Schreiben();
    m_wiederVerbunden = false;
    if (!t->Active())
        t->StartTransaction();
    // For the booking service a connection found gone is reported, not opened again here: a
    // stand-in that cut it to take over must not meet this booking afterwards. The next call books.
    const bool abgetrenntMelden = qEnvironmentVariableIntValue("ZTBERECHNUNG_ABGETRENNT_MELDEN") == 1;
    const auto nichtDurch = [&] {
        if (t->Active())
            t->Rollback();
        Fehler(QStringLiteral("Nichts gebucht: die Verbindung zur Datenbank war getrennt"), kNichtDurchgekommen);
    };
    if (abgetrenntMelden && m_wiederVerbunden) {
        nichtDurch();
        return;
    }
    m_konten.clear();
    // Several commands: each behind a savepoint, so a refused one leaves the others booked. A
    // command that did not get through (lock, deadlock, connection) ends the whole call unbooked:
    // "send again" must hold for all of it, and one lock wait per call stays below the caller's
    // deadline.
    const bool mehrere = befehle.size() > 1;
    bool gebucht = false;
    try {
        for (const QString &befehl : befehle) {
            const TBookingFields f(befehl);
            const QString wer = QStringLiteral("%1 %2: ").arg(f.Kind(), f.Value(QStringLiteral("Personalnr")));
            if (mehrere)
                Ausfuehren(Sql(t, QStringLiteral("SAVEPOINT ZTB_BEFEHL")));
            const auto zuruecknehmen = [&] {
                if (mehrere)
                    Ausfuehren(Sql(t, QStringLiteral("ROLLBACK TO SAVEPOINT ZTB_BEFEHL")));
            };
            const std::set<TKonto> kontenVorher = m_konten;
            try {
                Buche(befehl);
                gebucht = true;
            } catch (const EBuchungsFehler &e) {
                Fehler(wer + e.Text(), kAbgelehnt);
                m_konten = kontenVorher;
                zuruecknehmen();
            } catch (const EFBError &e) {
                Pruefen(e);
                const int art = FehlerArtVon(e);
                Fehler(wer + e.Message(), art);
                m_konten = kontenVorher;
                if (!mehrere || art != kAbgelehnt) {
                    gebucht = false;
                    break;
                }
                zuruecknehmen();
            }
        }
    } catch (...) {
        if (t->Active())
            t->Rollback();
        throw;
    }
    if (gebucht && abgetrenntMelden && m_wiederVerbunden) {
        nichtDurch();
        return;
    }
    try {
        if (gebucht) {
            KontenAktualisieren();
            t->Commit();
        } else {
            t->Rollback();
        }
    } catch (const EFBError &e) {
        Pruefen(e);
        try {
            if (t->Active())
                t->Rollback();
        } catch (const EFBError &) {
            // the connection is gone with the transaction
        }
        // A commit that met a lost connection may have happened on the server all the same: sent
        // again, the replay check decides.
        if (e.ConnectionLost())
            Fehler(QStringLiteral("Ob gebucht wurde, ist unbekannt (Verbindung beim Abschluss verloren): ") + e.Message(),
                   kUnbekannt);
        else
            Fehler(QStringLiteral("Nichts gebucht: ") + e.Message(), FehlerArtVon(e));
    }
}

// ---------------------------------------------------------------- balances

namespace {
// The balances as of another time than now, to reproduce those of an earlier day: the variable
// ZTBERECHNUNG_STICHTAG as "dd.mm.yyyy hh:nn:ss".
TDateTime stichtag()
{
    const QDateTime t =
        QDateTime::fromString(qEnvironmentVariable("ZTBERECHNUNG_STICHTAG").trimmed(), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return t.isValid() ? FromQDateTime(t) : Now();
}
}  // namespace

QString TBerechnung::PersonalSalden(qint32 personalnr)
{
    Datenbank();
    TsTransaction *t = Lesen();
    const TDateTime jetzt = stichtag();
    const TDateTime heute = DateOf(jetzt);
    const TDateTime jahr = EncodeDate(YearOf(heute), 1, 1);
    const TDateTime monat = EncodeDate(YearOf(heute), MonthOf(heute), 1);
    const TDateTime woche = TDateTime(heute.value - (DayOfWeek(heute) + 5) % 7);  // Monday
    const TDateTime ab = TDateTime(std::min(jahr.value, woche.value));

    const auto summen = [&](const QString &sql, qint64 werte[4]) {
        TsStatement &q = Sql(t, sql);
        q.SetParam(QStringLiteral("PERSONALNR"), personalnr);
        q.SetParam(QStringLiteral("AB"), dt(ab));
        q.SetParam(QStringLiteral("JAHR"), dt(jahr));
        q.SetParam(QStringLiteral("MONAT"), dt(monat));
        q.SetParam(QStringLiteral("WOCHE"), dt(woche));
        q.SetParam(QStringLiteral("HEUTE"), dt(heute));
        Ausfuehren(q);
        if (q.Next())
            for (int i = 0; i < 4; ++i)
                werte[i] = alsZahl(q.FieldValue(i));
        q.Close();
    };
    // Worked (booked) time, leave bookings included, and target time, holidays excepted.
    qint64 ist[4] = {}, soll[4] = {};  // year, month, week, today
    summen(QStringLiteral("SELECT SUM(IIF(DATUM >= :JAHR, STD, 0)), SUM(IIF(DATUM >= :MONAT, STD, 0)), "
                          "SUM(IIF(DATUM >= :WOCHE, STD, 0)), SUM(IIF(DATUM = :HEUTE, STD, 0)) FROM ZT_BUCHUNG "
                          "WHERE PERSONALNR = :PERSONALNR AND DATUM >= :AB AND DATUM <= :HEUTE"),
           ist);
    summen(QStringLiteral("SELECT SUM(IIF(K.DATUM >= :JAHR, T.SOLLZEIT, 0)), SUM(IIF(K.DATUM >= :MONAT, T.SOLLZEIT, 0)), "
                          "SUM(IIF(K.DATUM >= :WOCHE, T.SOLLZEIT, 0)), SUM(IIF(K.DATUM = :HEUTE, T.SOLLZEIT, 0)) "
                          "FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID "
                          "WHERE K.PERSONALNR = :PERSONALNR AND K.DATUM >= :AB AND K.DATUM <= :HEUTE "
                          "AND NOT EXISTS (SELECT 1 FROM CM_FEIERTAG F WHERE F.DATUM = K.DATUM AND F.FILIALE = 0 "
                          "AND F.OK = '1')"),
           soll);

    // The open clock-in counts up to now, but only while it belongs to the current booking day:
    // an older one is a forgotten clock-out, which would otherwise add a day's hours each day.
    const TOffeneBuchung offen = OffeneBuchung(t, personalnr);
    const bool vorTagesbeginn = UhrzeitSekunden(jetzt) < Tagesmodell(t, personalnr, heute).Tagesbeginn;
    const TDateTime buchungstag = vorTagesbeginn ? TDateTime(heute.value - 1) : heute;
    const qint64 laufend = offen.Gefunden ? Zeitdauer(offen.Von, jetzt) : 0;
    if (laufend > 0 && DateOf(offen.Datum).value >= buchungstag.value) {
        const TDateTime grenzen[4] = {jahr, monat, woche, heute};
        for (int i = 0; i < 4; ++i)
            if (offen.Datum.value >= grenzen[i].value && offen.Datum.value <= heute.value)
                ist[i] += laufend;
    }

    double urlaub = 0;
    {
        TsStatement &q = Sql(t, QStringLiteral("SELECT VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT FROM ZT_ZEITTYP "
                                               "WHERE ZEITTYP = 'U' AND PERSONALNR = :PERSONALNR AND JAHR = :JAHR"));
        q.SetParam(QStringLiteral("PERSONALNR"), personalnr);
        q.SetParam(QStringLiteral("JAHR"), YearOf(heute));
        Ausfuehren(q);
        if (q.Next())
            urlaub = q.FieldValue(0).toDouble() + q.FieldValue(1).toDouble() - q.FieldValue(2).toDouble() -
                     (q.FieldValue(3).toDouble() + q.FieldValue(4).toDouble()) / 2.0;
        q.Close();
    }

    const auto zeile = [](const QString &label, const QString &wert) {
        return label.leftJustified(10, u' ', true) + wert;
    };
    const QStringList zeilen = {
        zeile(QStringLiteral("Heute"), Dauer(ist[3])),
        zeile(QStringLiteral("Woche"), Dauer(ist[2])),
        zeile(QStringLiteral("Monat Ist"), Dauer(ist[1])),
        zeile(QStringLiteral("Monat Soll"), Dauer(soll[1])),
        zeile(QStringLiteral("Saldo"), Dauer(ist[0] - soll[0])),
        zeile(QStringLiteral("Urlaub"), QString::number(urlaub, 'f', 1).replace(u'.', u',')),
    };
    return zeilen.join(QStringLiteral("\r\n"));
}
