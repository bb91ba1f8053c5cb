/*
 * Turns two compact row-by-row key descriptions into flat lists of keys, and works out for such a
 * key its pixel rectangle and the text it types. Belegung runs once per table, on the first call
 * of ZahlenTasten or TextTasten; the static list then lasts, so references to it stay valid.
 * Positions are kept in half keys and rows until TastenRect converts them to pixels, and
 * BlockGroesse builds on TastenRect.
 */
#include "terminal/tastaturbelegung.h"

#include <algorithm>

namespace {

constexpr int kTastenRandUnten = 4;
constexpr int kTastenRandRechts = 4;

// One key in a row that is filled from the left.
struct TZeilenTaste {
    const char *caption;
    int breite = 2;
    int hoehe = 1;
    TTastenArt art = TTastenArt::Zeichen;
    const char *text = nullptr;       // nullptr: the caption, letters in lower case
    const char *textShift = nullptr;  // nullptr: the text, letters in upper case
};

// A key's column is the sum of the widths before it in its row. A tall key reserves nothing in the
// rows below, so these must end before it: under "+" at column 6 the row "4", "5", "6" fills
// columns 0 to 5.
QList<TTaste> Belegung(std::initializer_list<std::initializer_list<TZeilenTaste>> zeilen)
{
    QList<TTaste> tasten;
    int zeile = 0;
    for (const auto &z : zeilen) {
        int spalte = 0;
        for (const TZeilenTaste &t : z) {
            TTaste taste;
            taste.caption = QString::fromUtf8(t.caption);
            taste.zeile = zeile;
            taste.spalte = spalte;
            taste.breite = t.breite;
            taste.hoehe = t.hoehe;
            taste.art = t.art;
            if (t.art == TTastenArt::Zeichen) {
                const QString text = t.text ? QString::fromUtf8(t.text) : taste.caption;
                taste.text = text.toLower();
                // Signs without case stay the same with shift. "ß" needs its own shifted text,
                // because toUpper would make the two letters "SS" of it.
                taste.textShift = t.textShift ? QString::fromUtf8(t.textShift) : text.toUpper();
            }
            tasten << taste;
            spalte += t.breite;
        }
        ++zeile;
    }
    return tasten;
}

} // namespace

const QList<TTaste> &ZahlenTasten()
{
    using A = TTastenArt;
    static const QList<TTaste> tasten = Belegung({
        {{"ESC", 2, 1, A::Buchstaben}, {"/"}, {"*"}, {"-"}},
        {{"1"}, {"2"}, {"3"}, {"+", 2, 2}},
        {{"4"}, {"5"}, {"6"}},
        {{"7"}, {"8"}, {"9"}, {"E N T", 2, 2, A::Eingabe}},
        {{"0", 4}, {","}},
    });
    return tasten;
}

// The tall Enter key starts at half key 22, so the two rows under its top must end there: eleven
// keys of 2, then 3 + 3 + 12 + 2 + 2.
const QList<TTaste> &TextTasten()
{
    using A = TTastenArt;
    // With shift the signs of a German keyboard.
    static const QList<TTaste> tasten = Belegung({
        {{"^", 2, 1, A::Zahlen}, {"1", 2, 1, A::Zeichen, nullptr, "!"}, {"2", 2, 1, A::Zeichen, nullptr, "\""},
         {"3", 2, 1, A::Zeichen, nullptr, "§"}, {"4", 2, 1, A::Zeichen, nullptr, "$"},
         {"5", 2, 1, A::Zeichen, nullptr, "%"}, {"6", 2, 1, A::Zeichen, nullptr, "&"},
         {"7", 2, 1, A::Zeichen, nullptr, "/"}, {"8", 2, 1, A::Zeichen, nullptr, "("},
         {"9", 2, 1, A::Zeichen, nullptr, ")"}, {"0", 2, 1, A::Zeichen, nullptr, "="},
         {"ß", 2, 1, A::Zeichen, nullptr, "?"}, {"'"}},
        {{"Q"}, {"W"}, {"E"}, {"R"}, {"T"}, {"Z"}, {"U"}, {"I"}, {"O"}, {"P"}, {"Ü"},
         {"+", 2, 1, A::Zeichen, nullptr, "*"}, {"<--", 3, 1, A::Ruecktaste}},
        {{"A"}, {"S"}, {"D"}, {"F"}, {"G"}, {"H"}, {"J"}, {"K"}, {"L"}, {"Ö"}, {"Ä"},
         {"E N T E R", 5, 3, A::Eingabe}},
        {{">"}, {"Y"}, {"X"}, {"C"}, {"V"}, {"B"}, {"N"}, {"M"}, {";"}, {":"},
         {"-", 2, 1, A::Zeichen, nullptr, "_"}},
        {{"GROß", 3, 1, A::Umschalt}, {"ALT", 3, 1, A::Alt}, {"SPACE", 12, 1, A::Zeichen, " ", " "},
         {"ALT", 2, 1, A::Alt}, {"Groß", 2, 1, A::Umschalt}},
    });
    return tasten;
}

QRect TastenRect(const TTaste &taste)
{
    // The pad's "+" (row 1, column 6, 2 wide, 2 high) gets x = 4 + 6 * 16 = 100, y = 6 + 32 = 38
    // and a size of 33 x 65.
    const int halb = kTastenRaster / 2;
    return QRect(kTastenRandLinks + taste.spalte * halb, kTastenRandOben + taste.zeile * kTastenRaster,
                 taste.breite * halb + kTastenGroesse - kTastenRaster,
                 taste.hoehe * kTastenRaster + kTastenGroesse - kTastenRaster);
}

QSize BlockGroesse(const QList<TTaste> &tasten)
{
    int rechts = 0;
    int unten = 0;
    for (const TTaste &t : tasten) {
        // x + width is used because QRect::right() is one pixel less. The numeric pad reaches 133
        // and 167, which makes a block of 137 x 171.
        const QRect r = TastenRect(t);
        rechts = std::max(rechts, r.x() + r.width());
        unten = std::max(unten, r.y() + r.height());
    }
    return QSize(rechts + kTastenRandRechts, unten + kTastenRandUnten);
}

QString TastenText(const TTaste &taste, bool shift)
{
    return shift ? taste.textShift : taste.text;
}
