/*
 * Turns stored colour numbers into Qt colours, applies a style's font settings and finds styles
 * and style sheets by name.
 */
#include "timedata/tsstyle.h"

QColor TColorToQColor(qint64 value)
{
    // The mask looks at the low 32 bits, so a negative number works too: -16777211 is 0xFF000005,
    // index 5.
    if ((value & 0xFF000000LL) == 0xFF000000LL) {
        // Windows system colours by their index, with the default scheme's values.
        switch (int(value & 0xFF)) {
        case 5:  // window
        case 14: // highlighted text
            return QColor(255, 255, 255);
        case 8:  // window text
        case 18: // button text
            return QColor(0, 0, 0);
        case 13: // highlight
            return QColor(0, 120, 215);
        case 24: // info background
            return QColor(255, 255, 225);
        case 16: // button shadow
            return QColor(160, 160, 160);
        default: // button face and the rest
            return QColor(240, 240, 240);
        }
    }
    // Red sits in the lowest byte: 16047870 is 0xF4DEFE, so red 254, green 222, blue 244.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QFont TsStyle::Font(const QFont &base) const
{
    // Bold is only switched on here; a base font that is bold already stays so.
    QFont f = base;
    if (Bold)
        f.setBold(true);
    if (FixedFont) {
        f.setFamily(QStringLiteral("Courier New"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    return f;
}

// The first match wins. The pointer leads into the list, so do not keep it across Clear or other
// changes to Styles.
const TsStyle *TsStyleRepository::Find(const QString &name) const
{
    for (const TsStyle &s : Styles)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const TsGridStyleSheet *TsStyleRepository::FindStyleSheet(const QString &name) const
{
    for (const TsGridStyleSheet &s : StyleSheets)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

void TsStyleRepository::Clear()
{
    Styles.clear();
    StyleSheets.clear();
}
