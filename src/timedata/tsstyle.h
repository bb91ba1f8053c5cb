#pragma once
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

// A Windows colour value as the installation stores it (0x00BBGGRR) as a Qt colour. Values with
// the top byte 0xFF name a system colour; the common ones get their usual appearance.
QColor TColorToQColor(qint64 value);

// A colour style of grids and editors: background, text colour and font.
struct TsStyle {
    QString Name;
    QColor Color;      // background; invalid: the view's own
    QColor TextColor;  // invalid: the view's own
    bool Bold = false;
    bool FixedFont = false;

    QFont Font(const QFont &base) const;  // base with this style's weight and pitch
};

// Which styles a grid takes for its parts.
struct TsGridStyleSheet {
    QString Name;
    QString Selection;
    QString Footer;
    QString Preview;
};

// A named set of styles and grid style sheets, in order.
class TsStyleRepository
{
public:
    QList<TsStyle> Styles;
    QList<TsGridStyleSheet> StyleSheets;

    const TsStyle *Find(const QString &name) const;  // without case; nullptr when missing
    const TsGridStyleSheet *FindStyleSheet(const QString &name) const;
    void Clear();
};
