#pragma once
#include <QColor>
#include <QRectF>

#include "timedata/monatsblatt.h"

class QPainter;

// The month's chart: actual time against target per day, absences as coloured days, days with a
// working-time-law finding marked. Painted by one function into the page and into the print, so
// that both show the same; the painter's font sets the size of its texts.
void PaintMonatsChart(QPainter &painter, const QRectF &rect, const TMonatsblatt &blatt);

// The colour of a day's absence (leave, sickness, holiday, another absence); invalid: none.
QColor AbwesenheitsFarbe(const TMonatsTag &tag);
