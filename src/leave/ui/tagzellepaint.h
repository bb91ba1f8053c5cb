#pragma once
#include <QImage>
#include <QRect>

#include "leave/tagzelle.h"

class QPainter;

// Frame colours of a requested day.
namespace TagRahmen {
inline const QColor Geschlossen = Qt::black;    // no check read
inline const QColor OhneZeile = Qt::blue;       // day outside the check's range
inline const QColor NichtGebucht = Qt::yellow;  // BUCHEN "0"
inline const QColor Gebucht{0, 128, 0};         // BUCHEN "1"
inline const QColor Besetzung = Qt::red;        // anything else: minimum staffing not met
}  // namespace TagRahmen

inline const QColor kAusserhalbMonat{88, 88, 88};

// The 18 x 16 picture of a person's whole-day bookings on a day, on the given background.
QImage DayBookingPicture(const TKalenderDaten &d, qint32 personalNr, int day, const QColor &background);

// Paints one day cell of the month calendar or the group overview: the weekday or holiday colour,
// the booking picture and, for the request's own days, the frame coloured by the check.
// outsideMonth: a month calendar cell whose date lies in a neighbouring month (dark grey only).
void PaintDayCell(QPainter &p, const QRect &cell, int day, qint32 personalNr, bool outsideMonth,
                  const TKalenderDaten &d);
