/*
 * Writes booking commands as text and reads them back. The functions ending in Command chain their
 * fields onto a TBookingCommand in a fixed order, and JoinCommands strings several results
 * together. In the other direction SplitCommands cuts a text into single commands and
 * TBookingFields cuts one command into key and value pairs, which its lookups search from the
 * front.
 */
#include "buchungsbefehl.h"

#include <QRegularExpression>

// Each character is replaced one for one, so a CR LF becomes two blanks. The change is not undone
// on reading: a "|" typed by a user comes back as "/".
QString BookingValue(const QString &value)
{
    QString v = value;
    for (QChar &c : v) {
        if (c == u'|')
            c = u'/';
        else if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return v;
}

// The first field has no "|" before it; each Add puts one before its own field, so the text never
// ends in a separator. Keys are written as given, only values are cleaned.
TBookingCommand::TBookingCommand(const QString &kind, const QString &kindKey)
    : m_text(kindKey + u'=' + BookingValue(kind))
{
}

TBookingCommand &TBookingCommand::Add(const QString &key, const QString &value)
{
    m_text += u'|' + key + u'=' + BookingValue(value);
    return *this;
}

TBookingCommand &TBookingCommand::Add(const QString &key, qint64 value)
{
    return Add(key, QString::number(value));
}

TBookingCommand &TBookingCommand::AddDateTime(const QString &key, TDateTime value)
{
    return Add(key, DateTimeToStr(value));
}

TBookingCommand &TBookingCommand::AddDate(const QString &key, TDateTime value)
{
    return Add(key, DateToStr(value));
}

// Empty values are still written as "KSTNR=", so each command has the same fields in the same
// places. For person 7 it begins "TYP=Kommt|Personalnr=7|Von=".
QString KommtCommand(const TKommtBooking &b)
{
    return TBookingCommand(QStringLiteral("Kommt"))
        .Add(QStringLiteral("Personalnr"), b.Personalnr)
        .AddDateTime(QStringLiteral("Von"), b.Von)
        .Add(QStringLiteral("Text"), b.Text)
        .Add(QStringLiteral("KSTNR"), b.KstNr)
        .Add(QStringLiteral("Kostentraeger"), b.Kostentraeger)
        .Add(QStringLiteral("ZEITART"), b.Zeitart)
        .Add(QStringLiteral("Aendbed"), b.Aendbed)
        .Add(QStringLiteral("Korrektur"), b.Korrektur)
        .Add(QStringLiteral("Terminal"), b.Terminal)
        .Text();
}

QString GehtCommand(const TGehtBooking &b)
{
    return TBookingCommand(QStringLiteral("GEHT"))
        .Add(QStringLiteral("Personalnr"), b.Personalnr)
        .AddDateTime(QStringLiteral("BIS"), b.Bis)
        .Add(QStringLiteral("Text"), b.Text)
        .Add(QStringLiteral("Aendbed"), b.Aendbed)
        .Add(QStringLiteral("Korrektur"), b.Korrektur)
        .Add(QStringLiteral("Terminal"), b.Terminal)
        .Text();
}

QString StandardCommand(const TStandardBooking &b)
{
    return TBookingCommand(QStringLiteral("Standard"))
        .Add(QStringLiteral("Personalnr"), b.Personalnr)
        .Add(QStringLiteral("ID"), b.Id)
        .AddDate(QStringLiteral("DATUM"), b.Datum)
        .AddDateTime(QStringLiteral("VON"), b.Von)
        .AddDateTime(QStringLiteral("Bis"), b.Bis)
        .Add(QStringLiteral("Std"), b.Std)
        .Add(QStringLiteral("Zeitart"), b.Zeitart)
        .Add(QStringLiteral("AutoBuchTyp"), b.AutoBuchTyp)
        .Add(QStringLiteral("Kostenstelle"), b.Kostenstelle)
        .Add(QStringLiteral("Kostentraeger"), b.Kostentraeger)
        .Add(QStringLiteral("Quelle"), b.Quelle)
        .Add(QStringLiteral("Aendbed"), b.Aendbed)
        .Add(QStringLiteral("Text"), b.Text)
        .Text();
}

// The kind stands under "Typ" here, not "TYP"; TBookingFields::Kind finds it all the same because
// it ignores case.
QString AutoCommand(const TAutoBooking &b)
{
    TBookingCommand c(QStringLiteral("auto"), QStringLiteral("Typ"));
    // Held in a variable because the last field depends on DayPart. A whole day (0) gives
    // AutoBuchTyp 1, all other values give 2.
    c.Add(QStringLiteral("Personalnr"), b.Personalnr)
        .AddDate(QStringLiteral("Datum"), b.Datum)
        .AddDate(QStringLiteral("vonDatum"), b.VonDatum)
        .AddDate(QStringLiteral("bisDatum"), b.BisDatum)
        .Add(QStringLiteral("Tage"), QStringLiteral("1111111"))
        .Add(QStringLiteral("AutoBuchTyp"), b.DayPart == 0 ? 1 : 2)
        .Add(QStringLiteral("Zeitart"), b.Zeitart)
        .Add(QStringLiteral("Quelle"), b.Quelle)
        .Add(QStringLiteral("Aendbed"), b.Aendbed)
        .Add(QStringLiteral("Antrag"), b.Antrag);
    // Only the halves tied to a shift end get this field: DayPart 3 gives "AutoBuchTyp=2" and a
    // closing "ZT_INFO=2", while a plain half day (1) has no ZT_INFO at all.
    if (b.DayPart == 2)
        c.Add(QStringLiteral("ZT_INFO"), 1);
    else if (b.DayPart == 3)
        c.Add(QStringLiteral("ZT_INFO"), 2);
    return c.Text();
}

QString IdLoeschenCommand(qint32 personalnr, const QString &id, TDateTime datum)
{
    return TBookingCommand(QStringLiteral("ID_Loeschen"))
        .Add(QStringLiteral("Personalnr"), personalnr)
        .Add(QStringLiteral("ID"), id)
        .AddDate(QStringLiteral("DATUM"), datum)
        .Text();
}

QString JoinCommands(const QStringList &commands)
{
    QString text;
    for (const QString &c : commands)
        text += c + QStringLiteral("\r\n");
    return text;
}

TBookingFields::TBookingFields(const QString &command)
{
    // Splitting an empty text would give one empty field; this way the list stays empty.
    if (command.isEmpty())
        return;
    for (const QString &field : command.split(u'|')) {
        // Only the first "=" divides, so "Text=a=b" reads as key "Text" with value "a=b". The key
        // is trimmed, the value keeps its blanks.
        const qsizetype eq = field.indexOf(u'=');
        // A field without "=" is kept as a key with an empty value, so Has still finds it.
        if (eq < 0)
            m_fields.append({field.trimmed(), QString()});
        else
            m_fields.append({field.left(eq).trimmed(), field.mid(eq + 1)});
    }
}

QString TBookingFields::Kind() const
{
    if (m_fields.isEmpty() || m_fields.first().first.compare(QLatin1String("TYP"), Qt::CaseInsensitive) != 0)
        return {};
    return m_fields.first().second;
}

// Tells a missing key from an empty value, which Value alone cannot.
bool TBookingFields::Has(const QString &key) const
{
    for (const auto &f : m_fields)
        if (f.first.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TBookingFields::Value(const QString &key) const
{
    for (const auto &f : m_fields)
        if (f.first.compare(key, Qt::CaseInsensitive) == 0)
            return f.second;
    return {};
}

// The whole text must be a number apart from blanks around it: "12a" and a missing key both give 0
// with ok false. Without ok, such a 0 looks like a real one.
qint64 TBookingFields::IntValue(const QString &key, bool *ok) const
{
    bool good = false;
    const qint64 v = Value(key).trimmed().toLongLong(&good);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

TDateTime TBookingFields::DateTimeValue(const QString &key, bool *ok) const
{
    // Exactly what the builder writes: "d.m.yyyy" with an optional " h:n[:s]".
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,2})\.(\d{1,2})\.(\d{4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(Value(key));
    TDateTime result;
    // The pattern checks digits only and would let 31.2.2024 pass, so the date must also be
    // encodable. A missing key reads as empty text and fails at the match.
    bool good = m.hasMatch() && TryEncodeDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt(), result);
    // Without a time the result stays at midnight. Seconds left out are captured as empty text,
    // which converts to 0.
    if (good && m.hasCaptured(4)) {
        const int h = m.captured(4).toInt(), n = m.captured(5).toInt(), s = m.captured(6).toInt();
        good = h < 24 && n < 60 && s < 60;
        const double t = EncodeTime(h, n, s).value;
        // In a negative date value the fraction still counts forward from midnight, so the time is
        // subtracted: day -2 at 6:00 is -2.25, not -1.75.
        result = TDateTime(result.value < 0 ? result.value - t : result.value + t);
    }
    if (ok)
        *ok = good;
    return good ? result : TDateTime();
}

QStringList SplitCommands(const QString &text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList result;
    // The CR LF that JoinCommands puts after the last command leaves an empty piece, which is
    // dropped here. Lines that stay are not trimmed, so blanks at the end of a value survive.
    for (const QString &line : text.split(lineEnd))
        if (!line.trimmed().isEmpty())
            result.append(line);
    return result;
}
