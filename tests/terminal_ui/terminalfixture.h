#pragma once
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

#include "support/widgettest.h"
#include "terminal/terminalcorefixture.h"
#include "terminal/ui/ztstechkonsole.h"

// Types into a cell of the bookings grid through its editor (F2, the keys, Return).
inline void EditCell(QTableView *grid, int row, int column, const QString &text)
{
    const QModelIndex cell = grid->model()->index(row, column);
    grid->setFocus();
    grid->setCurrentIndex(cell);
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget *editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && grid->isAncestorOf(editor)) << "no editor for column " << column;
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->selectAll();
    TypeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// The terminal's window on the installation of TerminalCoreTest, started as the program does.
class TerminalTest : public TerminalCoreTest
{
protected:
    void TearDown() override
    {
        if (window) {
            window->close();
            delete window.data();
        }
        TerminalCoreTest::TearDown();
    }

    // Creates and shows the window as the program entry does.
    void Start(const QStringList &args = {"stechkonsole"})
    {
        tools.reset();  // one data module at a time: it is the program's global one
        tool.reset();
        tools = std::make_unique<TZTTools>(*berechnung);
        tool = std::make_unique<TsTool>();
        window = new TZTStechkonsole(Context());
        window->SetArguments(args);
        window->show();
        ProcessEvents();
    }

    // Types operator and password and presses "Anmelden".
    void SignOn(const QString &bediener, const QString &passwort)
    {
        TypeInto(window, "ED_Bediener", bediener);
        TypeInto(window, "ED_Passwort", passwort);
        Click(window, "BT_Anmelden");
        ProcessEvents();
    }

    // Turns to a page by its tab, as the user does.
    void ShowPage(const char *page)
    {
        auto *pages = Child<QTabWidget>(window, "PG_Haupt");
        QTabBar *tabs = pages->tabBar();
        const int index = pages->indexOf(Child<QWidget>(window, page));
        ASSERT_GE(index, 0) << page;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        ProcessEvents();
        ASSERT_EQ(pages->currentIndex(), index) << page;
    }

    QLineEdit *Bediener() { return Child<QLineEdit>(window, "ED_Bediener"); }
    QLabel *Antwort() { return Child<QLabel>(window, "LB_Ausweis"); }

    // A badge as the reader types it into the sign-on field: the digits and Enter, a few
    // milliseconds apart; then what it started beside the window.
    void Badge(const QString &nummer)
    {
        QTest::keyClicks(Bediener(), nummer, Qt::NoModifier, 5);
        QTest::keyClick(Bediener(), Qt::Key_Return, Qt::NoModifier, 5);
        ProcessEvents();
    }

    // The widget helpers, then what the press started beside the window.
    static void Click(const QObject *w, const char *name)
    {
        ::Click(w, name);
        ProcessEvents();
    }
    static void Choose(const QObject *w, const char *name, int row)
    {
        ::Choose(w, name, row);
        ProcessEvents();
    }

    QPointer<TZTStechkonsole> window;
};
