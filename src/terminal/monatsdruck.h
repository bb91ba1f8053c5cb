#pragma once
#include <optional>

#include "timedata/monatsblatt.h"

class QPagedPaintDevice;

// The month sheet on an A4 page, for the printer and the PDF alike: name, personnel number,
// month, the chart, a row per day, the totals, the findings with their reasons and the lines to
// sign.
void DruckeMonatsblatt(QPagedPaintDevice &device, const TMonatsblatt &blatt, std::optional<double> urlaubsrest);

// The totals line the page and the print show under the days.
QString SummenText(const TMonatsblatt &blatt, std::optional<double> urlaubsrest);
