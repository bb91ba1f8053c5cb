/*
 * Paints one day of one person in layers: the background, the frame of the request and then the
 * picture of the bookings. Everything is read from the shared TKalenderDaten at the time of
 * painting, and nothing is kept between calls but the font.
 */
#include "tagzellepaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <cmath>

#include "timedata/tstool.h"
#include "timedata/zttools.h"

namespace {

// A holiday is asked first, so one that falls on a Sunday gets the holiday colour.
QColor backgroundOf(const TKalenderDaten &d, int day)
{
    if (d.Feiertage.Zaehlt(day))
        return d.Farben.Feiertag;
    switch (DayOfWeek(TDateTime(day))) {  // 1 = Sunday
    case 1:
        return d.Farben.Sonntag;
    case 7:
        return d.Farben.Samstag;
    default:
        return Qt::white;
    }
}

// Offen is asked first: without an open check the whole span gets one colour and no day is looked
// up.
QColor frameOf(const TKalenderDaten &d, int day)
{
    if (!d.Check.Offen)
        return TagRahmen::Geschlossen;
    const QString *buchen = d.Check.Find(day);
    if (!buchen)
        return TagRahmen::OhneZeile;
    if (*buchen == QLatin1String("0"))
        return TagRahmen::NichtGebucht;
    if (*buchen == QLatin1String("1"))
        return TagRahmen::Gebucht;
    return TagRahmen::Besetzung;
}

}  // namespace

QImage DayBookingPicture(const TKalenderDaten &d, qint32 personalNr, int day, const QColor &background)
{
    QImage img(18, 16, QImage::Format_RGB32);
    img.fill(background);
    const QList<int> rows = d.TM_BU.DayRows(personalNr, day);
    if (rows.isEmpty())
        return img;
    QPainter p(&img);
    qint32 largest = 0;
    QString kuerzel;
    int halfWithoutShift = 0;
    for (int i : rows) {
        const TBuchungZeile &b = d.TM_BU.Row(i);
        const TZeitartMerkmale z = d.Zeitarten.value(b.Zeitart);
        // The strict comparison lets the first of several equal bookings supply the letters: Std
        // of 4, 8 and 8 takes those of the second.
        if (b.Std > largest) {
            largest = b.Std;
            kuerzel = z.Kuerzel;
        }
        const qint32 target = z.Sollzeittyp == 1 ? b.Sollzeit : b.Sollzeit2;
        const QColor farbe = TColorToQColor(z.Farbe);
        p.setPen(farbe);
        p.setBrush(farbe);
        // A booking that reaches its target fills the picture. A smaller one fills the upper or
        // lower 8 of the 16 pixel rows, depending on ZT_INFO.
        if (b.Std >= target) {
            p.fillRect(QRect(0, 0, 17, 16), farbe);
        } else if (b.ZT_INFO == 1) {
            p.fillRect(QRect(0, 0, 17, 8), farbe);
        } else if (b.ZT_INFO == 2) {
            p.fillRect(QRect(0, 8, 17, 8), farbe);
        } else if (b.ZT_INFO == 0) {
            // The first such booking takes the upper left triangle, the second the lower right; a
            // third draws no shape.
            ++halfWithoutShift;
            if (halfWithoutShift == 1)
                p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(17, 0), QPoint(0, 15)}));
            else if (halfWithoutShift == 2)
                p.drawPolygon(QPolygon({QPoint(18, 0), QPoint(18, 15), QPoint(0, 15)}));
        }
    }
    if (largest > 0) {
        static const QFont font = TimeTypeGlyphFont();
        static const QFontMetrics fm(font);
        p.setFont(font);
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // Centres the letters in 17 pixels: a text 9 wide starts at 4.
        const int x = (17 - fm.horizontalAdvance(kuerzel)) / 2;
        p.drawText(x, 1 + fm.ascent(), kuerzel);
    }
    return img;
}

void PaintDayCell(QPainter &p, const QRect &cell, int day, qint32 personalNr, bool outsideMonth,
                  const TKalenderDaten &d)
{
    if (outsideMonth) {
        p.fillRect(cell, kAusserhalbMonat);
        return;
    }
    const QColor background = backgroundOf(d, day);
    p.fillRect(cell, background);

    const TKalenderAntrag &a = d.Antrag;
    // Von and Bis may carry a time of day; rounding down makes a Bis of 45000.5 still include day
    // 45000.
    if (a.valid && personalNr == a.Personalnr && day >= int(std::floor(double(a.Von))) &&
        day <= int(std::floor(double(a.Bis)))) {
        const QPen pen = p.pen();
        const QBrush brush = p.brush();
        p.setPen(QPen(frameOf(d, day), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell.adjusted(1, 1, -2, -2));
        p.setPen(pen);
        p.setBrush(brush);
    }
    // A day without bookings has a picture of the background alone: nothing to draw.
    if (d.TM_BU.HasDay(personalNr, day))
        p.drawImage(cell.adjusted(2, 2, -2, -2), DayBookingPicture(d, personalNr, day, background));
}
