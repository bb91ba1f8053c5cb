#pragma once
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

// The key tables of the on-screen keyboard: what each key shows, where it sits and what it does.
// Keys lie on a grid of 32 pixels and are 33 pixels large, so that neighbours share one border
// line; wider keys are counted in half keys.

enum class TTastenArt {
    Zeichen,     // types its text
    Ruecktaste,  // deletes the character before the cursor
    Eingabe,     // Enter
    Umschalt,    // upper case / the shifted sign for the next character only
    Alt,         // no effect
    Zahlen,      // switches to the numeric pad
    Buchstaben,  // switches to the letter block
};

struct TTaste {
    QString caption;
    int zeile = 0;   // row from the top, from 0
    int spalte = 0;  // left edge in half keys from the left
    int breite = 2;  // width in half keys
    int hoehe = 1;   // height in rows
    TTastenArt art = TTastenArt::Zeichen;
    QString text;       // typed without shift
    QString textShift;  // typed with shift
};

constexpr int kTastenRaster = 32;
constexpr int kTastenGroesse = 33;
// Space between the block's border and its keys.
constexpr int kTastenRandLinks = 4;
constexpr int kTastenRandOben = 6;

const QList<TTaste> &ZahlenTasten();  // the numeric pad
const QList<TTaste> &TextTasten();    // the letter block

// The key's rectangle inside its block.
QRect TastenRect(const TTaste &taste);
// The block that holds all given keys, with the border around them.
QSize BlockGroesse(const QList<TTaste> &tasten);
// What the key types; empty for keys that type nothing.
QString TastenText(const TTaste &taste, bool shift);
