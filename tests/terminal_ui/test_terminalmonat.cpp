// The month page as a user works it: paging with the arrows and the month picker, the rows and
// marks shown, the PDF saved through the file dialog and read back, the payroll export of a leader,
// and the rest-time hint under the state after "Beginn".
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "terminalfixture.h"
#include "timedata/zeitformat.h"

namespace {

constexpr int kTina = 2001;

// Answers the next file dialog with a file's path.
void AnswerFileDialog(const QString &path, bool &answered)
{
    answered = false;
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [path, &answered, poll](int tries) {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (tries > 0)
                QTimer::singleShot(20, [poll, tries] { (*poll)(tries - 1); });
            return;
        }
        // The file dialog is Qt's own: its answer is given through its interface, not typed (the
        // completion list of a typed path keeps the keys and clicks from it under offscreen).
        dialog->selectFile(path);
        answered = true;
        static_cast<QDialog *>(dialog)->accept();
    };
    QTimer::singleShot(0, [poll] { (*poll)(250); });
}

class TerminalMonatTest : public TerminalTest
{
protected:
    // Tina's month before this one: a day of 8 hours on the 3rd, eleven hours without a break
    // on the 4th.
    void TinasMonth()
    {
        CreateDatabase();
        CreateEmployee(kTina, "tina");
        const QDate vormonat = QDate::currentDate().addMonths(-1);
        m_dritter = FromQDate(QDate(vormonat.year(), vormonat.month(), 3));
        InsertBooking(kTina, m_dritter, m_dritter + EncodeTime(8, 0, 0), m_dritter + EncodeTime(12, 0, 0), 0);
        InsertBooking(kTina, m_dritter, m_dritter + EncodeTime(12, 30, 0), m_dritter + EncodeTime(16, 30, 0), 0);
        InsertBooking(kTina, m_dritter + 1, m_dritter + 1 + EncodeTime(7, 0, 0), m_dritter + 1 + EncodeTime(18, 0, 0),
                      0);
        WriteConfig();
        Start();
        SignOn("tina", "");
        ASSERT_EQ(window->Core().PersonalNr(), kTina) << msgs.Texts().join('\n');
    }

    QString Cell(int row, int column)
    {
        return Child<QTableView>(window, "GR_Monat")->model()->index(row, column).data().toString();
    }

    int Rows() { return Child<QTableView>(window, "GR_Monat")->model()->rowCount(); }

    QString MonthShown() { return Child<QDateEdit>(window, "ED_Monat")->text(); }

    // Presses the button, answers its file dialog with the path and returns what was written there.
    QByteArray SaveThrough(const char *button, const QString &path)
    {
        bool answered = false;
        AnswerFileDialog(path, answered);
        Click(window, button);
        EXPECT_TRUE(answered) << button;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << msgs.Texts().join('\n');
        return f.readAll();
    }

    static QString Title(const QDate &d) { return QLocale(QLocale::German).toString(d, "MMMM yyyy"); }

    TDateTime m_dritter = 0;
};

TEST_F(TerminalMonatTest, ArrowsAndPickerChangeTheMonthShown)
{
    TinasMonth();
    ShowPage("TS_Monat");
    const QDate heute = QDate::currentDate();
    EXPECT_EQ(MonthShown(), Title(heute));
    EXPECT_EQ(Rows(), heute.daysInMonth());
    // Today has not ended: no difference yet.
    EXPECT_EQ(Cell(heute.day() - 1, 4), "läuft");

    Click(window, "BT_MonatZurueck");
    const QDate vormonat = heute.addMonths(-1);
    EXPECT_EQ(MonthShown(), Title(vormonat));
    ASSERT_EQ(Rows(), vormonat.daysInMonth());
    EXPECT_EQ(Cell(2, 0), QLocale(QLocale::German).toString(QDate(vormonat.year(), vormonat.month(), 3), "ddd").left(2) +
                              " 03." + vormonat.toString("MM."));
    EXPECT_EQ(Cell(2, 1), "08:00–12:00 A, 12:30–16:30 A");
    EXPECT_EQ(Cell(2, 3), FormatSeconds(8 * 3600));
    EXPECT_EQ(Cell(2, 7), "");
    // Eleven hours without a break: the mark, and the reasons as the tooltip.
    EXPECT_EQ(Cell(3, 1), "07:00–18:00 A");
    EXPECT_EQ(Cell(3, 7), "!");
    const QAbstractItemModel *model = Child<QTableView>(window, "GR_Monat")->model();
    EXPECT_EQ(model->index(3, 1).data(Qt::ToolTipRole).toString(),
              "Arbeitszeit 11:00 Std. (höchstens 10:00)\nPausen 0:00 Std. bei mehr als 9 Std. Arbeit (mindestens 0:45)");
    EXPECT_TRUE(Child<QLabel>(window, "LB_MonatSumme")->text().contains("Ist " + FormatSeconds(19 * 3600)))
        << Child<QLabel>(window, "LB_MonatSumme")->text();

    Click(window, "BT_MonatVor");
    Click(window, "BT_MonatVor");
    const QDate naechster = heute.addMonths(1);
    EXPECT_EQ(MonthShown(), Title(naechster));
    EXPECT_EQ(Rows(), naechster.daysInMonth());
    EXPECT_EQ(Cell(2, 1), "");

    // The picker: the same month a year before, with the arrow key on the year.
    auto *picker = Child<QDateEdit>(window, "ED_Monat");
    picker->setFocus();
    picker->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClick(picker, Qt::Key_Down);
    ProcessEvents();
    const QDate vorjahr = naechster.addYears(-1);
    EXPECT_EQ(MonthShown(), Title(vorjahr));
    EXPECT_EQ(Rows(), vorjahr.daysInMonth());
    EXPECT_EQ(Cell(0, 0).right(6), "01." + vorjahr.toString("MM."));
    EXPECT_FALSE(Child<QToolButton>(window, "BT_Lohnexport")->isVisible()) << "tina leads no group";
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

TEST_F(TerminalMonatTest, PdfOfTheMonth)
{
    TinasMonth();
    ShowPage("TS_Monat");
    Click(window, "BT_MonatZurueck");
    QTemporaryDir dir;
    const QString pdf = dir.filePath("monat.pdf");
    EXPECT_TRUE(SaveThrough("BT_MonatPdf", pdf).startsWith("%PDF-"));
    const QString screenshots = QStringLiteral(STECH_BINARY_DIR "/screenshots");
    QDir().mkpath(screenshots);
    // The page as an image, to look at.
    if (!QStandardPaths::findExecutable("pdftoppm").isEmpty())
        QProcess::execute("pdftoppm", {"-png", "-r", "70", "-singlefile", pdf, screenshots + "/terminal_monat_pdf"});
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the PDF's text is not read back";
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString inhalt = QString::fromUtf8(text.readAllStandardOutput());
    const QDate vormonat = QDate::currentDate().addMonths(-1);
    EXPECT_TRUE(inhalt.contains("Monatsblatt " + Title(vormonat))) << inhalt;
    EXPECT_TRUE(inhalt.contains("Test, Tina")) << inhalt;
    EXPECT_TRUE(inhalt.contains("Personalnr.: 2001")) << inhalt;
    EXPECT_TRUE(inhalt.contains("Ist " + FormatSeconds(19 * 3600))) << inhalt;
    EXPECT_TRUE(inhalt.contains("Unterschrift Mitarbeiter")) << inhalt;
    EXPECT_TRUE(inhalt.contains("Arbeitszeit 11:00 Std. (höchstens 10:00)")) << inhalt;
}

TEST_F(TerminalMonatTest, ALeaderExportsTheGroupsMonth)
{
    CreateDatabase();
    WriteConfig();
    Start();
    SignOn("emil", "demo05");
    ASSERT_EQ(window->Core().PersonalNr(), 1005) << msgs.Texts().join('\n');
    ShowPage("TS_Monat");
    Click(window, "BT_MonatZurueck");
    auto *gruppe = Child<QComboBox>(window, "ED_Gruppe");
    ASSERT_TRUE(gruppe->isVisible());
    EXPECT_EQ(gruppe->currentText(), "PROD");
    EXPECT_EQ(gruppe->count(), 1);
    QTemporaryDir dir;
    const QString csv = dir.filePath("lohn.csv");
    const QByteArray inhalt = SaveThrough("BT_Lohnexport", csv);
    EXPECT_TRUE(inhalt.startsWith("\xEF\xBB\xBFPersonalnr;Name;Gruppe;Soll (Std.);Ist (Std.);Saldo (Std.);"));
    const QStringList zeilen = QString::fromUtf8(inhalt.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(zeilen.size(), 6);
    EXPECT_TRUE(zeilen[1].startsWith("1006;Schulz, Frank;PROD;")) << zeilen[1];
    EXPECT_EQ(msgs.Last().kind, "*");
    EXPECT_TRUE(msgs.Last().text.endsWith(csv)) << msgs.Last().text;
}

TEST_F(TerminalMonatTest, RestHintUnderTheState)
{
    CreateDatabase();
    CreateEmployee(kTina, "tina");
    const TDateTime jetzt = Now();
    InsertBooking(kTina, DateOf(jetzt) - 1, jetzt - 13.0 / 24, jetzt - 5.0 / 24, 0);
    WriteConfig();
    Start();
    SignOn("tina", "");
    auto *hinweis = Child<QLabel>(window, "LB_Ruhezeit");
    EXPECT_FALSE(hinweis->isVisible());
    Choose(window, "ED_Zeitart", 0);
    Click(window, "BT_Beginn");
    EXPECT_TRUE(Child<QLabel>(window, "LB_AktStand")->text().startsWith("Aktueller Stand: Kommt "))
        << Child<QLabel>(window, "LB_AktStand")->text();
    EXPECT_TRUE(hinweis->isVisible());
    EXPECT_EQ(hinweis->text(), "Hinweis: Ruhezeit nur 5:00 Std. seit dem letzten Gehen (mindestens 11 Std.)");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    Click(window, "BT_Geht");
    EXPECT_FALSE(hinweis->isVisible());
}

}  // namespace
