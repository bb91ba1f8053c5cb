/*
 * Paints single day cells into small images and compares chosen pixels with the expected colours.
 * Daten builds the common input, Book adds bookings to it, and Cell runs PaintDayCell on a fresh
 * image, so the cases do not share any painted state. Px reads in cell coordinates and Pic in
 * those of the booking picture inside the cell. The tests take the layers in turn: background,
 * booking picture, short text and request frame.
 */
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "dataaccess/tsstatement.h"
#include "leave/ui/tagzellepaint.h"
#include "leave/tagzelle_fixture.h"

using namespace kalender;

namespace {

const QColor kGruen = QColor(0, 255, 0);   // U: 65280
const QColor kRot = QColor(255, 0, 0);     // K: 255
const QColor kBlau = QColor(0, 0, 255);    // S: 16711680
const QColor kWeiss = Qt::white;

TKalenderDaten Daten()
{
    TKalenderDaten d;
    // The colour numbers hold red in the lowest byte: 255 is red, 65280 = 255 * 256 is green and
    // 16711680 = 255 * 65536 is blue.
    d.Zeitarten.insert("U", {"U", 65280, 1});
    d.Zeitarten.insert("K", {"K", 255, 1});
    d.Zeitarten.insert("S", {"S", 16711680, 2});
    d.Feiertage.Tage.insert(Day(2026, 12, 25));
    d.Feiertage.Loaded = true;
    d.Antrag = AnnasRequest();
    return d;
}

void Book(TKalenderDaten &d, int day, int std, const char *zeitart, int info, qint32 pnr = 1001)
{
    // The last two numbers are the target times a booking is measured against: 28800 seconds make
    // a full day for U and K, so 14400 is a half one.
    d.TM_BU.Append({pnr, day, 0, std, QString::fromLatin1(zeitart), info, 28800, 14400});
}

// A 22 x 20 month calendar cell; picture pixel (x, y) lies at (x + 2, y + 2).
QImage Cell(const TKalenderDaten &d, int day, qint32 pnr = 1001, bool outside = false)
{
    QImage img(22, 20, QImage::Format_RGB32);
    // Magenta is none of the expected colours, so a pixel that PaintDayCell leaves out fails its
    // comparison instead of passing as background.
    img.fill(Qt::magenta);
    QPainter p(&img);
    PaintDayCell(p, img.rect(), day, pnr, outside, d);
    return img;
}

QColor Px(const QImage &img, int x, int y) { return img.pixelColor(x, y); }
// Pic(16, 0), for instance, reads the cell pixel (18, 2).
QColor Pic(const QImage &img, int x, int y) { return img.pixelColor(x + 2, y + 2); }

TEST(PaintDayCell, BackgroundByMonthWeekdayAndHoliday)
{
    TKalenderDaten d = Daten();
    d.Antrag.valid = false;  // no frame
    struct Case {
        const char *name;
        int day;
        bool outside;
        QColor want;
    };
    const Case cases[] = {
        {"outside the month", Day(2026, 6, 10), true, QColor(88, 88, 88)},
        {"Wednesday", Day(2026, 6, 10), false, kWeiss},
        {"Saturday", Day(2026, 6, 13), false, d.Farben.Samstag},
        {"Sunday", Day(2026, 6, 14), false, d.Farben.Sonntag},
        {"holiday that counts", Day(2026, 12, 25), false, d.Farben.Feiertag},
        {"holiday with OK not 1 (not loaded)", Day(2026, 12, 24), false, kWeiss},
        {"empty group cell: day 0, a Saturday", 0, false, d.Farben.Samstag},
    };
    // Two opposite corners and the middle are read, so a background that fills just part of the
    // cell is noticed.
    for (const Case &c : cases) {
        const QImage img = Cell(d, c.day, 1001, c.outside);
        EXPECT_EQ(Px(img, 0, 0), c.want) << c.name;
        EXPECT_EQ(Px(img, 11, 10), c.want) << c.name;
        EXPECT_EQ(Px(img, 21, 19), c.want) << c.name;
    }
}

TEST(PaintDayCell, BookingPictures)
{
    TKalenderDaten d = Daten();
    d.Antrag.valid = false;
    const int full = Day(2026, 6, 15), upper = Day(2026, 6, 16), lower = Day(2026, 6, 17), tri = Day(2026, 6, 18);
    Book(d, full, 28800, "U", 0);
    Book(d, upper, 14400, "K", 1);
    Book(d, lower, 7200, "S", 2);  // S takes Sollzeit2 (14400): a half day
    Book(d, tri, 14400, "U", 0);
    Book(d, tri, 10800, "K", 0);
    Book(d, tri, 3600, "S", 0);  // a third one adds nothing

    const QImage f = Cell(d, full);
    // The filled area runs over columns 0 to 16 and rows 0 to 15. The half days below split it
    // between rows 7 and 8.
    EXPECT_EQ(Pic(f, 0, 15), kGruen);
    EXPECT_EQ(Pic(f, 16, 0), kGruen);
    EXPECT_EQ(Pic(f, 17, 8), kWeiss) << "the picture's last column stays free";
    EXPECT_EQ(Px(f, 0, 0), kWeiss) << "cell border keeps the background";

    const QImage u = Cell(d, upper);
    EXPECT_EQ(Pic(u, 1, 2), kRot);
    EXPECT_EQ(Pic(u, 1, 7), kRot);
    EXPECT_EQ(Pic(u, 1, 8), kWeiss);

    const QImage l = Cell(d, lower);
    EXPECT_EQ(Pic(l, 1, 8), kBlau);
    EXPECT_EQ(Pic(l, 1, 15), kBlau);
    EXPECT_EQ(Pic(l, 1, 7), kWeiss);

    const QImage t = Cell(d, tri);
    EXPECT_EQ(Pic(t, 1, 1), kGruen) << "first half day: upper left";
    EXPECT_EQ(Pic(t, 16, 14), kRot) << "second half day: lower right";
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 18; ++x)
            ASSERT_NE(Pic(t, x, y), kBlau) << "third half day drawn at " << x << "," << y;
}

TEST(PaintDayCell, ShortTextOfTheLongestBookingCentred)
{
    TKalenderDaten d = Daten();
    d.Antrag.valid = false;
    const int day = Day(2026, 6, 15);
    Book(d, day, 28800, "U", 0);
    const QImage img = Cell(d, day);
    // Both start values lie outside the picture: if no dark pixel is found, maxX stays -1 and the
    // assertion below reports it.
    int minX = 99, maxX = -1, minY = 99;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 18; ++x) {
            const QColor c = Pic(img, x, y);
            // Green and white both have a green value of 255, so neither the fill nor the free
            // last column counts as text.
            if (c.green() < 128) {  // black text on green
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
            }
        }
    ASSERT_GE(maxX, 0) << "no text drawn";
    // The middle of columns 0 to 16 is 8, so centred text has minX + maxX = 16. Text from 5 to 12
    // gives 17, which is off by 1 and passes; the limit of 3 allows a shift of one and a half
    // pixels.
    EXPECT_LE(std::abs((minX + maxX) - 16), 3) << minX << ".." << maxX;
    EXPECT_LE(minY, 5);
}

TEST(PaintDayCell, RequestFrameByCheckResult)
{
    const int day = Day(2026, 6, 23);
    struct Case {
        const char *name;
        bool open;
        const char *buchen;  // nullptr: no row for the day
        qint32 pnr;
        QColor want;
    };
    const Case cases[] = {
        {"check closed", false, nullptr, 1001, Qt::black},
        {"no check row", true, nullptr, 1001, Qt::blue},
        {"0", true, "0", 1001, Qt::yellow},
        {"1", true, "1", 1001, QColor(0, 128, 0)},
        {"2", true, "2", 1001, Qt::red},
        {"another person's row", true, "1", 1002, kWeiss},
    };
    for (const Case &c : cases) {
        TKalenderDaten d = Daten();
        d.Check.Offen = c.open;
        if (c.buchen)
            d.Check.Buchen.insert(day, QString::fromLatin1(c.buchen));
        const QImage img = Cell(d, day, c.pnr);
        // The frame lies one pixel inside the cell: columns 1 and 20 and row 18 carry its colour,
        // while column 0 keeps the background.
        EXPECT_EQ(Px(img, 1, 10), c.want) << c.name;
        EXPECT_EQ(Px(img, 20, 10), c.want) << c.name;
        EXPECT_EQ(Px(img, 10, 18), c.want) << c.name;
        EXPECT_EQ(Px(img, 0, 10), kWeiss) << c.name;
    }
    // Days outside VON..BIS carry no frame.
    TKalenderDaten d = Daten();
    d.Check.Offen = true;
    // 27 June 2026 is a Saturday; two days on is Monday the 29th, an ordinary weekday with a white
    // background.
    EXPECT_EQ(Px(Cell(d, Day(2026, 6, 27) + 2), 1, 10), kWeiss);
}


}  // namespace
