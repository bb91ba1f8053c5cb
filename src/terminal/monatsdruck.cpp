/*
 * Prints the month sheet from top to bottom on one page. The running position y is moved on by
 * each block, so blocks must be drawn in their order on paper. Fonts are set through the lambda
 * setzen, other distances are multiples of pt, and both follow the device's resolution. The chart
 * comes from PaintMonatsChart and the totals from SummenText; findings are gathered while the day
 * rows are drawn and printed below the totals.
 */
#include "terminal/monatsdruck.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include "terminal/monatschart.h"
#include "timedata/zeitformat.h"

// Other absences appear only when there are some. The leave left is tested for presence, not for
// its value, so a rest of 0 is still printed.
QString SummenText(const TMonatsblatt &blatt, std::optional<double> urlaubsrest)
{
    const TMonatsSummen &s = blatt.Summen;
    QStringList teile = {
        QStringLiteral("Soll %1").arg(FormatSeconds(s.Soll)),
        QStringLiteral("Ist %1").arg(FormatSeconds(s.Ist)),
        QStringLiteral("Differenz %1").arg(FormatSeconds(s.Differenz)),
        QStringLiteral("Saldo %1 (Vortrag %2)").arg(FormatSeconds(s.Saldo), FormatSeconds(s.SaldoVortrag)),
        QStringLiteral("Urlaub %1 Tg.").arg(Tageszahl(s.Urlaubstage)),
        QStringLiteral("Krank %1 Tg.").arg(Tageszahl(s.Krankheitstage)),
    };
    if (s.SonstigeTage > 0)
        teile.append(QStringLiteral("Sonstige %1 Tg.").arg(Tageszahl(s.SonstigeTage)));
    if (urlaubsrest)
        teile.append(QStringLiteral("Resturlaub %1 Tg.").arg(Tageszahl(*urlaubsrest)));
    return teile.join(QStringLiteral("   "));
}

void DruckeMonatsblatt(QPagedPaintDevice &device, const TMonatsblatt &blatt, std::optional<double> urlaubsrest)
{
    // The painter ends the output when it goes out of scope at the end of the function. No other
    // painter may be active on the device meanwhile.
    QPainter p(&device);
    // Laid out in points, whatever the device's resolution.
    const double pt = device.logicalDpiY() / 72.0;
    const QRectF seite(0, 0, device.width(), device.height());
    QFont schrift(QStringLiteral("DejaVu Sans"));
    // Sets the font and returns its line height, measured for the device; without the device
    // argument the metrics would be those of the screen.
    const auto setzen = [&](double punkte, bool fett) {
        schrift.setPointSizeF(punkte);
        schrift.setBold(fett);
        p.setFont(schrift);
        return QFontMetricsF(schrift, &device).height();
    };
    double y = 0;
    double h = setzen(14, true);
    p.drawText(QRectF(0, y, seite.width(), h), Qt::AlignLeft, QStringLiteral("Monatsblatt ") + MonatsTitel(blatt.Jahr, blatt.Monat));
    y += h * 1.2;
    h = setzen(10, false);
    p.drawText(QRectF(0, y, seite.width(), h), Qt::AlignLeft,
               QStringLiteral("Name: %1      Personalnr.: %2").arg(blatt.Name).arg(blatt.PersonalNr));
    y += h * 1.5;

    // Must come before the chart, which takes its margins and text sizes from the painter's font.
    setzen(7, false);
    // At 600 dpi pt is 8.33, which makes the chart 1250 device units high.
    const double chartHoehe = 150 * pt;
    PaintMonatsChart(p, QRectF(0, y, seite.width(), chartHoehe), blatt);
    y += chartHoehe + 10 * pt;

    // The days.
    struct Spalte {
        const char *titel;
        double anteil;
        Qt::Alignment ausrichtung;
    };
    // The shares add up to 1, the full page width; widening one column means narrowing another.
    // The order must match the value lists given to zeileZeichnen.
    const Spalte spalten[] = {{"Tag", 0.08, Qt::AlignLeft},          {"Buchungen", 0.34, Qt::AlignLeft},
                              {"Soll", 0.07, Qt::AlignRight},       {"Ist", 0.07, Qt::AlignRight},
                              {"Differenz", 0.09, Qt::AlignRight},  {"Abwesenheit", 0.19, Qt::AlignLeft},
                              {"Saldo", 0.09, Qt::AlignRight},      {"AZG", 0.07, Qt::AlignCenter}};
    // Measured with the bold header font and used for all rows, so that the coloured background
    // and the text of a row have the same height.
    const double zeile = setzen(7.5, true) * 1.15;
    // Draws one row at y and moves y to the next. A list shorter than the columns leaves the
    // remaining cells empty.
    const auto zeileZeichnen = [&](const QStringList &werte) {
        double x = 0;
        for (int c = 0; c < int(std::size(spalten)); ++c) {
            const double w = seite.width() * spalten[c].anteil;
            p.drawText(QRectF(x + 2 * pt, y, w - 4 * pt, zeile), spalten[c].ausrichtung | Qt::AlignVCenter,
                       werte.value(c));
            x += w;
        }
        y += zeile;
    };
    QStringList kopf;
    for (const Spalte &s : spalten)
        kopf.append(QString::fromUtf8(s.titel));
    zeileZeichnen(kopf);
    p.setPen(QPen(Qt::black, 0.7 * pt));
    p.drawLine(QPointF(0, y), QPointF(seite.width(), y));
    setzen(7.5, false);
    QStringList befunde;
    for (const TMonatsTag &t : blatt.Tage) {
        // The fill comes before the text, which it would otherwise cover, and before zeileZeichnen
        // moves y on.
        const QColor farbe = AbwesenheitsFarbe(t);
        if (farbe.isValid())
            p.fillRect(QRectF(0, y, seite.width(), zeile), farbe);
        p.setPen(t.Gezaehlt ? Qt::black : Qt::gray);
        zeileZeichnen({t.Wochentag + QLatin1Char(' ') + ToQDate(t.Datum).toString(QStringLiteral("dd.MM.")),
                       t.Buchungen, FormatSeconds(t.Soll), t.Gezaehlt ? FormatSeconds(t.Ist) : QString(),
                       DifferenzText(t), t.Abwesenheit,
                       t.Gezaehlt ? FormatSeconds(t.Saldo) : QString(), t.Befunde.isEmpty() ? QString() : QStringLiteral("!")});
        // The row itself only has room for a "!", so the reasons are kept with their date for the
        // paragraph below.
        for (const TZeitBefund &b : t.Befunde)
            befunde.append(ToQDate(t.Datum).toString(QStringLiteral("dd.MM.")) + QLatin1Char(' ') + b.Text);
    }
    // The last day may have left a grey pen; the totals and findings are written with this black
    // one.
    p.setPen(QPen(Qt::black, 0.7 * pt));
    p.drawLine(QPointF(0, y), QPointF(seite.width(), y));
    y += 4 * pt;
    h = setzen(8.5, true);
    const QRectF summe(0, y, seite.width(), h * 2.2);
    p.drawText(summe, Qt::AlignLeft | Qt::TextWordWrap, SummenText(blatt, urlaubsrest));
    // Moves on by the height the wrapped text really takes, so what follows comes closer when the
    // totals fit on one line.
    y += p.boundingRect(summe, Qt::AlignLeft | Qt::TextWordWrap, SummenText(blatt, urlaubsrest)).height() + 6 * pt;
    if (!befunde.isEmpty()) {
        h = setzen(7.5, false);
        const QString text = QStringLiteral("Arbeitszeitgesetz: ") + befunde.join(QStringLiteral("; "));
        const QRectF r = p.boundingRect(QRectF(0, y, seite.width(), seite.height() - y), Qt::TextWordWrap, text);
        p.drawText(r, Qt::TextWordWrap, text);
        y += r.height() + 4 * pt;
    }

    // Signature lines at the foot of the page.
    h = setzen(8, false);
    // The lines stay at the foot unless the text comes too close, then they move down to leave 30
    // points for signing. With pt 1, a page height of 800 and h 10 they lie at 780; text ending at
    // 760 pushes them to 790.
    const double fuss = std::max(y + 30 * pt, seite.height() - h * 2);
    const double breite = seite.width() * 0.4;
    p.setPen(QPen(Qt::black, 0.7 * pt));
    for (const auto &[x, text] : {std::pair{0.0, "Datum, Unterschrift Mitarbeiter"},
                                  std::pair{seite.width() - breite, "Datum, Unterschrift Vorgesetzter"}}) {
        p.drawLine(QPointF(x, fuss), QPointF(x + breite, fuss));
        p.drawText(QRectF(x, fuss + 2 * pt, breite, h), Qt::AlignLeft, QString::fromUtf8(text));
    }
}
