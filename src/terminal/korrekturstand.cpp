/*
 * Decides whether a correction to a booking may still be applied, by comparing column values as
 * texts. KorrekturWerte turns a row into those texts, UnveraendertGeladen keeps as JSON the ones
 * the user left alone, and KorrekturPasst later holds them against the row that
 * GespeicherteBuchung reads. Both sides must go through KorrekturWerte, or equal values could
 * differ in their spelling.
 */
#include "terminal/korrekturstand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "dataaccess/tstransactionscope.h"
#include "foundation/tdatetime.h"

namespace {

const QStringList &Spalten()
{
    static const QStringList spalten{
        QStringLiteral("PERSONALNR"), QStringLiteral("DATUM"),         QStringLiteral("VON"),
        QStringLiteral("BIS"),        QStringLiteral("STD"),           QStringLiteral("ZEITART"),
        QStringLiteral("AUTOBUCHTYP"), QStringLiteral("KSTNR"),        QStringLiteral("KOSTENTRAEGER"),
        QStringLiteral("TEXT")};
    return spalten;
}

QString Wert(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    // Times go through one fixed ISO form with milliseconds, so the comparison depends on no
    // locale and sees even a small shift.
    if (v.metaType() == QMetaType::fromType<TDateTime>())
        return ToQDateTime(v.value<TDateTime>()).toString(Qt::ISODateWithMs);
    return v.toString();
}

}  // namespace

TBuchungsWerte KorrekturWerte(const std::function<QVariant(const QString &column)> &wert)
{
    TBuchungsWerte werte;
    for (const QString &spalte : Spalten())
        werte.insert(spalte, Wert(wert(spalte)));
    return werte;
}

QString UnveraendertGeladen(const TBuchungsWerte &geladen, const TBuchungsWerte &bearbeitet)
{
    QJsonObject unveraendert;
    for (auto it = geladen.begin(); it != geladen.end(); ++it) {
        // If VON and BIS were loaded and only BIS was edited, VON is kept and BIS is left out, so
        // a later change to BIS alone does not stop the correction.
        if (bearbeitet.value(it.key()) == it.value())
            unveraendert.insert(it.key(), it.value());
    }
    return unveraendert.isEmpty() ? QString()
                                  : QString::fromUtf8(QJsonDocument(unveraendert).toJson(QJsonDocument::Compact));
}

bool KorrekturPasst(const QString &unveraendert, const std::optional<TBuchungsWerte> &gespeichert)
{
    // Tested before the row is looked at: a correction that relies on nothing passes even when the
    // row is gone.
    if (unveraendert.isEmpty())
        return true;
    const QJsonDocument doc = QJsonDocument::fromJson(unveraendert.toUtf8());
    if (!doc.isObject() || !gespeichert)
        return false;
    const QJsonObject geladen = doc.object();
    for (auto it = geladen.begin(); it != geladen.end(); ++it) {
        // A column missing from the stored values reads as an empty text and so matches only an
        // empty loaded value.
        if (!it.value().isString() || gespeichert->value(it.key()) != it.value().toString())
            return false;
    }
    return true;
}

std::optional<TBuchungsWerte> GespeicherteBuchung(TsDatabase &database, const QString &guid)
{
    TsTransactionScope scope(&database);
    const QVariantHash row =
        scope.Row(QStringLiteral("Select %1 from ZT_BUCHUNG where GUID = :G").arg(Spalten().join(QStringLiteral(", "))),
                  QStringLiteral("G"), guid);
    scope.Commit();
    if (row.isEmpty())
        return std::nullopt;
    // The names used for the select are the ones looked up here, so a column added to Spalten() is
    // both read and compared.
    return KorrekturWerte([&row](const QString &spalte) { return row.value(spalte); });
}

QString KorrekturUeberholtText()
{
    return QStringLiteral("Die Buchung wurde inzwischen geändert. Die Buchungen sind neu geladen; bitte die Korrektur "
                          "wiederholen.");
}

QString KorrekturUeberholtGrund()
{
    return QStringLiteral("Die Buchung wurde inzwischen geändert. Bitte die Buchungen neu laden und die Korrektur "
                          "wiederholen.");
}
