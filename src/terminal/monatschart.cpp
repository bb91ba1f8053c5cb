/*
 * Draws a month sheet as a bar chart onto a QPainter, with margins and text sizes taken from the
 * height of the painter's current font. The scale is fixed first from the month's largest value;
 * the lambda y then turns seconds into a height for grid, bars and target lines alike. Each day is
 * painted from back to front: column colour, bar, target line, finding mark, day number.
 * AbwesenheitsFarbe picks the column colour and also colours the day rows in DruckeMonatsblatt, so
 * a day looks the same in both.
 */
#include "terminal/monatschart.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

const QColor kIst(64, 140, 64);
const QColor kIstKnapp(224, 150, 40);
const QColor kSoll(30, 30, 30);
const QColor kUrlaub(190, 215, 255);
const QColor kKrank(248, 205, 205);
const QColor kFeiertag(254, 222, 244);
const QColor kSonstige(225, 225, 180);
const QColor kBefund(200, 0, 0);

}  // namespace

// The order of the tests decides when a day has several absences: a holiday wins over sickness,
// sickness over leave. Half a day sick and half a day on leave is coloured as sick. Callers must
// test isValid(), because a day without absence gives the default QColor.
QColor AbwesenheitsFarbe(const TMonatsTag &tag)
{
    if (tag.Abwesenheit.startsWith(QStringLiteral("Feiertag")))
        return kFeiertag;
    if (tag.Krankheitstage > 0)
        return kKrank;
    if (tag.Urlaubstage > 0)
        return kUrlaub;
    if (tag.SonstigeTage > 0)
        return kSonstige;
    return {};
}

void PaintMonatsChart(QPainter &p, const QRectF &rect, const TMonatsblatt &blatt)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetricsF fm(p.font());
    const double zeile = fm.height();
    p.fillRect(rect, Qt::white);

    // Legend above, day numbers below, hours on the left.
    const QRectF flaeche(rect.left() + fm.horizontalAdvance(QStringLiteral("10 h")) + zeile * 0.4,
                         rect.top() + zeile * 1.3, 0, 0);
    // flaeche only carries the top left corner. The 1.2 lines kept free below are the height the
    // day numbers are drawn in.
    QRectF plot(flaeche.left(), flaeche.top(), rect.right() - flaeche.left() - zeile * 0.3,
                rect.bottom() - flaeche.top() - zeile * 1.2);
    // Without days the column width below would divide by zero, and a rectangle smaller than the
    // margins has no room for a plot. Only the white background remains then.
    if (blatt.Tage.isEmpty() || plot.width() <= 0 || plot.height() <= 0) {
        p.restore();
        return;
    }
    // The scale covers at least ten hours and is rounded up to full hours: a longest day of 10 h
    // 30 (37800 s) gives 11.
    qint64 hoechst = 10 * 3600;
    for (const TMonatsTag &t : blatt.Tage)
        hoechst = std::max({hoechst, t.Soll, t.Gezaehlt ? t.Ist : 0});
    const int stunden = int(std::ceil(hoechst / 3600.0));
    // Painter coordinates grow downwards, so 0 seconds lie on plot.bottom() and the full scale on
    // plot.top(). With 10 hours, 18000 s lie halfway.
    const auto y = [&](qint64 s) { return plot.bottom() - plot.height() * double(s) / (stunden * 3600.0); };
    const double breite = plot.width() / blatt.Tage.size();

    // Hour lines every two hours.
    p.setPen(QPen(QColor(215, 215, 215), 0));
    for (int h = 0; h <= stunden; h += 2) {
        p.drawLine(QPointF(plot.left(), y(h * 3600)), QPointF(plot.right(), y(h * 3600)));
        p.setPen(QColor(90, 90, 90));
        p.drawText(QRectF(rect.left(), y(h * 3600) - zeile / 2, plot.left() - rect.left() - zeile * 0.2, zeile),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 h").arg(h));
        p.setPen(QPen(QColor(215, 215, 215), 0));
    }

    for (int i = 0; i < blatt.Tage.size(); ++i) {
        const TMonatsTag &t = blatt.Tage[i];
        const QRectF spalte(plot.left() + i * breite, plot.top(), breite, plot.height());
        const QColor farbe = AbwesenheitsFarbe(t);
        if (farbe.isValid())
            p.fillRect(spalte, farbe);
        else if (t.Wochentag == u"Sa" || t.Wochentag == u"So")
            p.fillRect(spalte, QColor(240, 240, 240));
        // A day without target has Soll 0, so time worked on it is drawn in kIst.
        if (t.Gezaehlt && t.Ist > 0) {
            const QRectF balken(spalte.left() + breite * 0.18, y(t.Ist), breite * 0.64, plot.bottom() - y(t.Ist));
            p.fillRect(balken, t.Ist >= t.Soll || t.Laeuft ? kIst : kIstKnapp);  // a running day is not short yet
        }
        if (t.Soll > 0) {
            p.setPen(QPen(kSoll, std::max(1.0, zeile * 0.12)));
            p.drawLine(QPointF(spalte.left() + breite * 0.05, y(t.Soll)), QPointF(spalte.right() - breite * 0.05, y(t.Soll)));
        }
        if (!t.Befunde.isEmpty()) {
            // A red triangle above the day.
            const double s = std::min(breite * 0.8, zeile * 0.8);
            const QPointF spitze(spalte.center().x(), plot.top() + s);
            QPainterPath dreieck;
            dreieck.moveTo(spitze);
            dreieck.lineTo(spitze.x() - s / 2, plot.top());
            dreieck.lineTo(spitze.x() + s / 2, plot.top());
            dreieck.closeSubpath();
            p.fillPath(dreieck, kBefund);
        }
        const int tag = DayOf(t.Datum);
        // In narrow columns only 1, 5, 10 and so on are numbered. The text box is three columns
        // wide, so that a number wider than its column still fits and stays centred.
        if (breite >= fm.horizontalAdvance(QStringLiteral("30")) * 1.1 || tag == 1 || tag % 5 == 0) {
            p.setPen(QColor(60, 60, 60));
            p.drawText(QRectF(spalte.left() - breite, plot.bottom(), breite * 3, zeile * 1.2), Qt::AlignCenter,
                       QString::number(tag));
        }
    }
    p.setPen(QPen(QColor(120, 120, 120), 0));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());

    // Legend.
    struct Eintrag {
        QColor farbe;
        const char *text;
    };
    const Eintrag legende[] = {{kIst, "Ist"},         {kSoll, "Soll"},           {kUrlaub, "Urlaub"},
                               {kKrank, "Krank"},     {kFeiertag, "Feiertag"},   {kBefund, "Arbeitszeitgesetz"}};
    // x moves along the legend by the measured width of each text, so entries may be added or
    // renamed without new positions.
    double x = plot.left();
    const double kasten = zeile * 0.7;
    for (const Eintrag &e : legende) {
        const QString text = QString::fromUtf8(e.text);
        p.fillRect(QRectF(x, rect.top() + (zeile - kasten) / 2, kasten, kasten), e.farbe);
        x += kasten + zeile * 0.25;
        p.setPen(QColor(40, 40, 40));
        p.drawText(QRectF(x, rect.top(), fm.horizontalAdvance(text) + 2, zeile), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += fm.horizontalAdvance(text) + zeile * 0.8;
    }
    const QString titel = MonatsTitel(blatt.Jahr, blatt.Monat);
    p.drawText(QRectF(plot.left(), rect.top(), plot.width(), zeile), Qt::AlignRight | Qt::AlignVCenter, titel);
    p.restore();
}
