#pragma once
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

// A window's controls reached as a user reaches them: by name, pressed and typed into.

template <class T = QWidget>
T *Child(const QObject *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << name;
    return child;
}

inline void SettleEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A click as the user gives it: only on a control that shows and takes it.
inline void Click(const QObject *window, const char *name)
{
    QWidget *b = Child<QWidget>(window, name);
    ASSERT_TRUE(b) << name;
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
    SettleEvents();
}

// Types text into whatever has the focus, one key event with its text per character (QTest's
// own typing refuses characters outside Latin-1's lower half).
inline void TypeText(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
}

// Chooses a row of a combo box from its drop-down list, with the mouse.
inline void Choose(const QObject *window, const char *name, int row)
{
    auto *combo = Child<QComboBox>(window, name);
    ASSERT_TRUE(combo) << name;
    ASSERT_TRUE(combo->isVisible() && combo->isEnabled()) << name;
    ASSERT_LT(row, combo->count()) << name;
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    const QModelIndex index = list->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    SettleEvents();
    EXPECT_EQ(combo->currentIndex(), row) << name;
}

// Replaces a line's text by typing: focus, select all, the keys.
inline void TypeIntoLine(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        TypeText(edit, text);
    SettleEvents();
}

inline void TypeInto(const QObject *window, const char *name, const QString &text)
{
    auto *edit = Child<QLineEdit>(window, name);
    ASSERT_TRUE(edit) << name;
    TypeIntoLine(edit, text);
}

// The same for the line of an editable combo box.
inline void TypeIntoCombo(const QObject *window, const char *name, const QString &text)
{
    auto *combo = Child<QComboBox>(window, name);
    ASSERT_TRUE(combo && combo->lineEdit()) << name;
    TypeIntoLine(combo->lineEdit(), text);
    EXPECT_EQ(combo->currentText(), text) << name;
}

// Types a date into a date edit as the keys do: from its first section, the separators moving on.
inline void TypeDate(const QObject *window, const char *name, const QDate &date)
{
    auto *edit = Child<QDateEdit>(window, name);
    ASSERT_TRUE(edit) << name;
    ASSERT_TRUE(edit->isVisible() && edit->isEnabled()) << name;
    edit->setFocus(Qt::TabFocusReason);  // as the Tab key enters it: the first section selected
    QTest::keyClicks(edit, date.toString(edit->displayFormat()));
    QTest::keyClick(edit, Qt::Key_Return);
    SettleEvents();
    EXPECT_EQ(edit->date(), date) << name;
}

// Chooses an entry of a tool button's drop-down menu with the mouse: the press opens the menu
// (its own event loop), the entry is clicked inside that loop once the menu shows.
inline void ChooseFromMenu(const QObject *window, const char *button, const char *action)
{
    auto *b = Child<QToolButton>(window, button);
    QAction *a = Child<QAction>(window, action);
    ASSERT_TRUE(b && a && b->menu()) << button << " " << action;
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
    ASSERT_TRUE(a->isVisible() && a->isEnabled()) << action;
    QMenu *menu = b->menu();
    bool chosen = false;
    std::function<void(int)> clickWhenShown = [&](int tries) {
        if (!menu->isVisible() && tries > 0) {
            QTimer::singleShot(10, menu, [&, tries] { clickWhenShown(tries - 1); });
            return;
        }
        chosen = menu->isVisible();
        if (chosen)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        else
            menu->close();
    };
    QTimer::singleShot(0, menu, [&] { clickWhenShown(200); });
    QTest::mouseClick(b, Qt::LeftButton);
    SettleEvents();
    EXPECT_TRUE(chosen) << button << ": the menu did not show";
}

// Changes the page of a tab widget by clicking its tab.
inline void ChooseTab(const QObject *window, const char *name, int index)
{
    auto *tabs = Child<QTabWidget>(window, name);
    ASSERT_TRUE(tabs && tabs->isVisible()) << name;
    QTabBar *bar = tabs->tabBar();
    ASSERT_TRUE(bar->isTabVisible(index) && bar->isTabEnabled(index)) << name << " " << index;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    SettleEvents();
    EXPECT_EQ(tabs->currentIndex(), index) << name;
}
