/*
 * Holds one person's month in memory and serves it to display, printing, PDF and payroll export.
 * Show loads the sheet, the leave left and the groups and then emits Loaded; the other methods
 * work on what it left behind, so it has to run first. Printing and the PDF draw from the held
 * sheet, while the payroll export hands the database to its own routine and takes just year and
 * month from the sheet.
 */
#include "terminal/monatsseite.h"

#include <QBuffer>
#include <QPdfWriter>

#include "foundation/showmsg.h"
#include "leave/anspruch.h"
#include "terminal/monatsdruck.h"
#include "timedata/lohnexport.h"

TMonatsseite::TMonatsseite(const TZTContext &context, TsDatabase *database, QObject *parent)
    : QObject(parent), m_context(context), m_database(database)
{
}

void TMonatsseite::Show(qint32 personalNr, int jahr, int monat)
{
    // Compared before the number is overwritten. Paging through months keeps the groups, while
    // Clear sets the number to 0, so the next person signing on gets them loaded afresh.
    const bool andererMensch = personalNr != m_personalNr;
    m_personalNr = personalNr;
    // One instant serves loading and building, so both judge the month by the same time.
    const TDateTime jetzt = m_context.Now();
    const TMonatsDaten daten = LoadMonatsDaten(*m_database, personalNr, jahr, monat, jetzt);
    m_blatt = BuildMonatsblatt(daten, jetzt);
    m_urlaubsrest = LoadUrlaubsrest(daten);
    if (andererMensch)
        m_gruppen = GeleiteteGruppen(*m_database, personalNr);
    emit Loaded();
}

void TMonatsseite::Page(int months)
{
    // Counts months through so that the year carries over. December 2024 is 2024 * 12 + 11 =
    // 24299; one month on gives 24300, which is year 2025 and remainder 0, so January.
    int index = m_blatt.Jahr * 12 + (m_blatt.Monat - 1) + months;
    Show(m_personalNr, index / 12, index % 12 + 1);
}

void TMonatsseite::Clear()
{
    m_personalNr = 0;
    m_blatt = TMonatsblatt();
    m_urlaubsrest.reset();
    m_gruppen.clear();
}

std::optional<double> TMonatsseite::LoadUrlaubsrest(const TMonatsDaten &daten) const
{
    // The overview of a request that counts no day: the plain account of the month's year.
    TFocusedRequest antrag;
    antrag.valid = true;
    antrag.Personalnr = daten.PersonalNr;
    // Takes the first time type classed as leave; the loop ends once Zeitart is filled.
    for (auto it = daten.Zeittypen.constBegin(); it != daten.Zeittypen.constEnd() && antrag.Zeitart.isEmpty(); ++it)
        if (AbwesenheitDerKlasse(it.value()) == TAbwesenheit::Urlaub)
            antrag.Zeitart = it.key();
    if (antrag.Zeitart.isEmpty())
        return std::nullopt;
    const TUrlaubskonten konten = LoadAccounts(*m_database, antrag, {daten.Jahr});
    const TAnspruchErgebnis r = CalcEntitlement(antrag, false, EncodeDate(daten.Jahr, daten.Monat, 1), {}, konten);
    // The result may hold several years, and the sheet's own year is picked. Finding none returns
    // an empty optional, which the totals line leaves out, unlike a remainder of 0.
    for (const TInfoSatz &s : r.TM_Info)
        if (s.Jahr == daten.Jahr)
            return s.Rest;
    return std::nullopt;
}

bool TMonatsseite::ExportPayroll(const QString &gruppe, const QString &datei)
{
    const QString caption = QStringLiteral("Lohnexport");
    // Checked before the export is built, so a refused group causes neither an export nor a file.
    if (!m_gruppen.contains(gruppe)) {
        ShowMsg(QStringLiteral("!"), caption,
                QStringLiteral("Die Gruppe \"%1\" leiten Sie nicht: exportiert werden nur Ihre Gruppen.").arg(gruppe));
        return false;
    }
    const QByteArray csv = LohnexportMonat(*m_database, Jahr(), Monat(), gruppe, m_context.Now());
    QString fehler;
    if (!DateiSicherSchreiben(datei, csv, fehler)) {
        ShowMsg(QStringLiteral("X"), caption, fehler);
        return false;
    }
    ShowMsg(QStringLiteral("*"), caption,
            QStringLiteral("Der Monat %1 der Gruppe %2 ist gespeichert:\n%3")
                .arg(MonatsTitel(Jahr(), Monat()), gruppe, datei));
    return true;
}

bool TMonatsseite::SavePdf(const QString &datei)
{
    // Rendered in memory first: the file is written whole or not at all.
    QBuffer puffer;
    puffer.open(QIODevice::WriteOnly);
    {
        // The writer ends with this block, before the buffer is read for saving.
        QPdfWriter pdf(&puffer);
        pdf.setTitle(QStringLiteral("Monatsblatt ") + MonatsTitel(Jahr(), Monat()) + QStringLiteral(" ") + m_blatt.Name);
        pdf.setCreator(QStringLiteral("Stechkonsole"));
        // Page size, margins and resolution have to stand before Print, because the sheet takes
        // its measures from the device when it starts drawing.
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Portrait);
        pdf.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        pdf.setResolution(300);
        Print(pdf);
    }
    QString fehler;
    if (!DateiSicherSchreiben(datei, puffer.data(), fehler)) {
        ShowMsg(QStringLiteral("X"), QStringLiteral("Als PDF speichern"), fehler);
        return false;
    }
    return true;
}

void TMonatsseite::Print(QPagedPaintDevice &device) const
{
    DruckeMonatsblatt(device, m_blatt, m_urlaubsrest);
}
