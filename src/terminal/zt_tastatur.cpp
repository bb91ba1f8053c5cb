/*
 * Keeps a keyboard window with a number and a letter group, one shown at a time, numbers first.
 * ShowFor notes the target field and shows the window, leaving the group as it was; the QPointer
 * turns null if that field is destroyed.
 */
#include "zt_tastatur.h"

#include <QGroupBox>
#include <QVBoxLayout>

TZT_Tastatur::TZT_Tastatur(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_owner(owner)
{
    setObjectName(QStringLiteral("ZT_Tastatur"));
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    GB_Zahlen = new QGroupBox(this);
    GB_Zahlen->setObjectName(QStringLiteral("GB_Zahlen"));
    GB_Text = new QGroupBox(this);
    GB_Text->setObjectName(QStringLiteral("GB_Text"));
    layout->addWidget(GB_Zahlen);
    layout->addWidget(GB_Text);
    ShowNumbers();
}

void TZT_Tastatur::ShowFor(QWidget *field)
{
    m_field = field;
    show();
}

void TZT_Tastatur::ShowNumbers()
{
    GB_Text->hide();
    GB_Zahlen->show();
}

void TZT_Tastatur::ShowLetters()
{
    GB_Zahlen->hide();
    GB_Text->show();
}
