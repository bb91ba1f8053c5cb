/*
 * Turns a group's leave requests into an iCalendar text. Load reads the group and, if wanted, its
 * requests with the memberships that touch them; KalenderEreignisse cuts each request into runs of
 * equal days and makes an event of each run; KalenderIcs writes the events, with IcsEscape applied
 * to text values before IcsLine folds the line. KalenderExport joins the last two steps for a
 * group already loaded. The same requests give the same text again, since ids, stamps and order
 * depend on the data alone and not on the time of the export.
 */
#include "kalenderexport.h"

#include <QCryptographicHash>
#include <QHash>
#include <QTimeZone>
#include <algorithm>

#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "foundation/tdatetime.h"
#include "leave/antragregeln.h"

namespace {
const QString kUidDomain = QStringLiteral("@stechkonsole.invalid");

// Both ends of a membership count as belonging, and an invalid date leaves that side open. Without
// any membership the answer is false for every day, so such a request yields no event.
bool Zugehoerig(const TKalenderAntragZeile &a, QDate tag)
{
    return std::any_of(a.Zugehoerig.begin(), a.Zugehoerig.end(), [&](const TKalenderZugehoerigkeit &z) {
        return (!z.Ab.isValid() || z.Ab <= tag) && (!z.Bis.isValid() || tag <= z.Bis);
    });
}

// Without a recorded change the stamp still has to stay put while the event does and move when
// it changes: a moment taken from the event's content.
QDateTime InhaltsStempel(const TKalenderEreignis &e)
{
    const QByteArray inhalt = (e.Uid + u'|' + e.Beginn.toString(Qt::ISODate) + u'|' + e.Ende.toString(Qt::ISODate) +
                               u'|' + e.Titel + u'|' + QString::number(e.Vorlaeufig))
                                  .toUtf8();
    const QByteArray h = QCryptographicHash::hash(inhalt, QCryptographicHash::Sha256);
    // The first four hash bytes, highest first, make a number that is reduced to 20 * 365 * 86400
    // = 630720000 seconds. The stamp thus lies between 2000-01-01 and 2019-12-26, and its value
    // tells nothing about when the event changed.
    const quint32 n = (quint32(quint8(h[0])) << 24) | (quint32(quint8(h[1])) << 16) | (quint32(quint8(h[2])) << 8) |
                      quint32(quint8(h[3]));
    const QDateTime basis(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    return basis.addSecs(qint64(n % (20u * 365u * 86400u)));
}

QString IcsDatum(QDate d) { return d.toString(QStringLiteral("yyyyMMdd")); }
}  // namespace

// An empty result means a whole day, and the title then gets no bracket. Values outside the enum
// fall to the plain "halber Tag".
QString HalbtagText(int tagesteil)
{
    switch (tagesteil) {
    case ttGanzerTag:
        return {};
    case ttSchichtanfang:
        return QStringLiteral("halber Tag, Schichtanfang");
    case ttSchichtende:
        return QStringLiteral("halber Tag, Schichtende");
    default:
        return QStringLiteral("halber Tag");
    }
}

QList<TKalenderEreignis> KalenderEreignisse(const QList<TKalenderAntragZeile> &antraege, bool beantragt)
{
    struct Sortiert {
        TKalenderEreignis e;
        QString name;
    };
    QList<Sortiert> alle;
    for (const TKalenderAntragZeile &a : antraege) {
        // Approved requests pass, submitted ones only with beantragt. The date checks also guard
        // the day loop below, which needs two valid ends in the right order.
        if (!(a.Status == 2 || (a.Status == 1 && beantragt)) || !a.Von.isValid() || !a.Bis.isValid() || a.Bis < a.Von)
            continue;
        const QString name = a.Name.trimmed().isEmpty() ? QStringLiteral("Unbekannt") : a.Name.trimmed();
        struct Lauf {
            QDate von, bis;
            int teil;
        };
        QList<Lauf> laeufe;
        for (QDate tag = a.Von; tag <= a.Bis; tag = tag.addDays(1)) {
            if (!Zugehoerig(a, tag))
                continue;
            const int teil = TagesteilAm(a.Anfang, a.Mitte, a.Ende, tag == a.Von, tag == a.Bis);
            // A run grows only while the days adjoin and the day part stays the same. Monday to
            // Wednesday with Anfang 2, Mitte 0 and Ende 0 gives the parts 2, 0, 0: one run for
            // Monday, one for Tuesday and Wednesday. A gap in the membership splits a run too,
            // because the skipped day breaks the adjacency.
            if (!laeufe.isEmpty() && laeufe.last().bis.addDays(1) == tag && laeufe.last().teil == teil)
                laeufe.last().bis = tag;
            else
                laeufe.append({tag, tag, teil});
        }
        for (const Lauf &l : std::as_const(laeufe)) {
            TKalenderEreignis e;
            // One event keeps the request's own id; pieces are told apart by their first day,
            // which stays as long as the request's days do.
            e.Uid = a.Guid.trimmed() + (laeufe.size() > 1 ? u'-' + IcsDatum(l.von) : QString()) + kUidDomain;
            e.Beginn = l.von;
            // DTEND names the first day after the event: an absence from the 24th to the 26th ends
            // on the 27th.
            e.Ende = l.bis.addDays(1);
            const QString halb = HalbtagText(l.teil);
            e.Titel = name + QStringLiteral(" \u2013 ") + a.Zeitart.trimmed() +
                      (halb.isEmpty() ? QString() : QStringLiteral(" (") + halb + u')');
            e.Vorlaeufig = a.Status == 1;
            // Approval is the one revision a published event goes through.
            e.Sequenz = e.Vorlaeufig ? 0 : 1;
            // Set last, because InhaltsStempel reads the id, the dates, the title and the
            // provisional flag filled in above.
            e.Stempel = a.Geaendert.isValid() ? a.Geaendert.toUTC() : InhaltsStempel(e);
            alle.append({e, name});
        }
    }
    // The id as last criterion fixes the order of events with the same day and name, whatever
    // order the requests came in.
    std::stable_sort(alle.begin(), alle.end(), [](const Sortiert &x, const Sortiert &y) {
        if (x.e.Beginn != y.e.Beginn)
            return x.e.Beginn < y.e.Beginn;
        if (x.name != y.name)
            return x.name < y.name;
        return x.e.Uid < y.e.Uid;
    });
    QList<TKalenderEreignis> ereignisse;
    ereignisse.reserve(alle.size());
    for (const Sortiert &s : std::as_const(alle))
        ereignisse.append(s.e);
    return ereignisse;
}

QString IcsEscape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The text is walked once, so a backslash added here is not escaped again.
        if (c == u'\\' || c == u';' || c == u',') {
            out += u'\\';
            out += c;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one line break: both characters together give a single "\n" in its
            // written form of two characters.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray IcsLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    QByteArray out;
    qsizetype zeile = 0;  // octets on the current physical line
    for (qsizetype i = 0; i < utf8.size();) {
        // The length of the character starting here: continuation octets are 10xxxxxx.
        qsizetype n = 1;
        // Characters are taken whole, so a fold never splits a multi-byte one: an "ü" that would
        // fill octets 75 and 76 moves to the next line.
        while (i + n < utf8.size() && (quint8(utf8[i + n]) & 0xC0) == 0x80)
            ++n;
        // The limit of 75 octets leaves out the line end. The blank that opens a continuation
        // counts as its first octet, leaving 74 for text: 80 ASCII characters become 75 and, after
        // the blank, 5.
        if (zeile + n > 75) {
            out += "\r\n ";
            zeile = 1;
        }
        out += utf8.mid(i, n);
        zeile += n;
        i += n;
    }
    out += "\r\n";
    return out;
}

// An empty event list still gives a complete calendar, only without VEVENT blocks.
QByteArray KalenderIcs(const QList<TKalenderEreignis> &ereignisse, const QString &name)
{
    QByteArray out;
    out += IcsLine(QStringLiteral("BEGIN:VCALENDAR"));
    out += IcsLine(QStringLiteral("VERSION:2.0"));
    out += IcsLine(QStringLiteral("PRODID:-//Stechkonsole//Stechkonsole//DE"));
    out += IcsLine(QStringLiteral("CALSCALE:GREGORIAN"));
    if (!name.isEmpty())
        out += IcsLine(QStringLiteral("X-WR-CALNAME:") + IcsEscape(name));
    for (const TKalenderEreignis &e : ereignisse) {
        out += IcsLine(QStringLiteral("BEGIN:VEVENT"));
        out += IcsLine(QStringLiteral("UID:") + IcsEscape(e.Uid));
        // The "Z" is literal text and does not convert anything; toUTC before it makes the written
        // time match it.
        out += IcsLine(QStringLiteral("DTSTAMP:") + e.Stempel.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
        out += IcsLine(QStringLiteral("DTSTART;VALUE=DATE:") + IcsDatum(e.Beginn));
        out += IcsLine(QStringLiteral("DTEND;VALUE=DATE:") + IcsDatum(e.Ende));
        out += IcsLine(QStringLiteral("SUMMARY:") + IcsEscape(e.Titel));
        out += IcsLine(e.Vorlaeufig ? QStringLiteral("STATUS:TENTATIVE") : QStringLiteral("STATUS:CONFIRMED"));
        out += IcsLine(QStringLiteral("SEQUENCE:") + QString::number(e.Sequenz));
        // An absence of a colleague does not make the subscriber busy.
        out += IcsLine(QStringLiteral("TRANSP:TRANSPARENT"));
        out += IcsLine(QStringLiteral("END:VEVENT"));
    }
    out += IcsLine(QStringLiteral("END:VCALENDAR"));
    return out;
}

namespace {
// A null date becomes an invalid QDate, which Zugehoerig takes as an open end and
// KalenderEreignisse as a reason to skip the request.
QDate Tag(const QVariant &v)
{
    return v.isNull() ? QDate() : ToQDate(v.value<TDateTime>());
}

// gruppeWhere becomes part of the SQL text, so it must be a fixed condition containing :G; the
// value searched for goes in as a parameter. For an unknown group the result comes back with
// Gefunden not set and nothing else filled.
TKalenderGruppe Load(TsDatabase &db, const QString &gruppeWhere, const QString &gruppe, bool antraege, QDate von,
                     QDate bis)
{
    TKalenderGruppe g;
    TsStatement q(&db, db.DefaultTransaction());
    q.SetStartTransaction(true);
    q.SetTrimCharFields(true);
    q.SetSQL(QStringLiteral("SELECT FIRST 1 GUID, BEZEICHNUNG FROM ZT_MG WHERE SATZART = \"A\" AND ") + gruppeWhere);
    q.SetParam(QStringLiteral("G"), gruppe);
    q.ExecQuery();
    if (!q.Next()) {
        q.Close();
        return g;
    }
    g.Gefunden = true;
    g.Guid = q.FieldText(0);
    g.Bezeichnung = q.FieldText(1);
    q.Close();
    if (!antraege) {
        db.DefaultTransaction()->Commit();
        return g;
    }

    // Yields one row for each pair of a request and a membership of its person in this group that
    // overlaps it. Submitted requests are always loaded; whether they are shown is decided at the
    // export. A kind of time without a designation appears under its ZEITART value.
    QString sql = QStringLiteral(
        "SELECT A.GUID, P.NAME1, COALESCE(NULLIF(TRIM(Z.BEZEICHNUNG), \"\"), A.ZEITART), A.VON, A.BIS, A.ANFANG, "
        "A.MITTE, A.ENDE, A.STATUS, A.AENDDATUM, M.ABDATUM, M.BISDATUM "
        "FROM ZT_MG M "
        "JOIN ZT_ANTRAG A ON A.PERSONALNR = M.PERSONALNR "
        "LEFT JOIN CM_PERSONAL P ON P.PERSONALNR = A.PERSONALNR "
        "LEFT JOIN ZT_ZEITART Z ON Z.ZEITART = A.ZEITART "
        "WHERE M.SATZART = \"B\" AND M.PARENT = :G AND A.STATUS IN (1, 2) "
        "AND (M.ABDATUM IS NULL OR M.ABDATUM <= A.BIS) AND (M.BISDATUM IS NULL OR M.BISDATUM >= A.VON)");
    // Together the two conditions keep the requests that touch the window, including those that
    // begin before it or end after it. Each end can be left open, and its parameter is set only
    // when its condition is in the text.
    if (von.isValid())
        sql += QStringLiteral(" AND A.BIS >= :VON");
    if (bis.isValid())
        sql += QStringLiteral(" AND A.VON <= :BIS");
    q.SetSQL(sql + QStringLiteral(" ORDER BY A.VON, A.GUID"));
    q.SetParam(QStringLiteral("G"), g.Guid);
    if (von.isValid())
        q.SetParam(QStringLiteral("VON"), QVariant::fromValue(FromQDate(von)));
    if (bis.isValid())
        q.SetParam(QStringLiteral("BIS"), QVariant::fromValue(FromQDate(bis)));
    q.ExecQuery();
    // Memberships until the 10th and from the 20th bring a request from the 5th to the 25th twice;
    // it is stored once with both periods, and the days between drop out later. The hash holds
    // indexes because appending may move the list's elements.
    QHash<QString, qsizetype> zeileVon;  // a request once, with every membership that touches it
    while (q.Next()) {
        const QString guid = q.FieldText(0);
        auto it = zeileVon.find(guid);
        if (it == zeileVon.end()) {
            TKalenderAntragZeile a;
            a.Guid = guid;
            a.Name = q.FieldText(1);
            a.Zeitart = q.FieldText(2);
            a.Von = Tag(q.FieldValue(3));
            a.Bis = Tag(q.FieldValue(4));
            a.Anfang = q.FieldValue(5).toInt();
            a.Mitte = q.FieldValue(6).toInt();
            a.Ende = q.FieldValue(7).toInt();
            a.Status = q.FieldValue(8).toInt();
            if (!q.FieldIsNull(9))
                a.Geaendert = ToQDateTime(q.FieldValue(9).value<TDateTime>());
            it = zeileVon.insert(guid, g.Antraege.size());
            g.Antraege.append(a);
        }
        g.Antraege[*it].Zugehoerig.append({Tag(q.FieldValue(10)), Tag(q.FieldValue(11))});
    }
    q.Close();
    db.DefaultTransaction()->Commit();
    return g;
}
}  // namespace

TKalenderGruppe LoadKalenderGruppe(TsDatabase &db, const QString &gruppe, QDate von, QDate bis)
{
    return Load(db, QStringLiteral("UPPER(GRUPPE) = UPPER(:G)"), gruppe.trimmed(), true, von, bis);
}

// Stops after the group's own row: Antraege stays empty here even when the group has requests.
TKalenderGruppe FindKalenderGruppe(TsDatabase &db, const QString &gruppe)
{
    return Load(db, QStringLiteral("UPPER(GRUPPE) = UPPER(:G)"), gruppe.trimmed(), false, {}, {});
}

// The GUID is compared exactly as given, without the trimming and the upper case of the search by
// name, and no date window limits the requests.
TKalenderGruppe LoadKalenderGruppeByGuid(TsDatabase &db, const QString &guid)
{
    return Load(db, QStringLiteral("GUID = :G"), guid, true, {}, {});
}

QByteArray KalenderExport(const TKalenderGruppe &gruppe, bool beantragt)
{
    const QString name = gruppe.Bezeichnung.isEmpty() ? QStringLiteral("Abwesenheiten")
                                                      : QStringLiteral("Abwesenheiten ") + gruppe.Bezeichnung;
    return KalenderIcs(KalenderEreignisse(gruppe.Antraege, beantragt), name);
}
