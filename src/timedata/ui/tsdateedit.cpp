/*
 * Takes a date as text, completes a short entry only when editing ends, and offers a calendar as
 * the other way in. Typing and the calendar meet in Finished, which compares the text with
 * m_lastValue and announces only a real change. SetValue moves that mark along, so a value set by
 * the program is not announced.
 */
#include "tsdateedit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QStyle>
#include <QValidator>

#include "foundation/converters.h"
#include "timedata/zeitformat.h"
#include "timedata/zttools.h"

namespace {

// Completes a typed date when the entry ends; only the full date text is final.
class DateEntryValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        // Intermediate makes the line edit call fixup on Return or on leaving: "5.3" differs from
        // its completed form and is replaced by it, while text that comes back unchanged passes as
        // it stands.
        if (input.isEmpty() || ValidateDateEntry(input) == input)
            return Acceptable;
        return Intermediate;
    }
    void fixup(QString &input) const override { input = ValidateDateEntry(input); }
};

} // namespace

TsDateEdit::TsDateEdit(QWidget *parent, TZTTools *tools) : QLineEdit(parent), m_tools(tools)
{
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setValidator(new DateEntryValidator(this));
    QAction *drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    connect(drop, &QAction::triggered, this, &TsDateEdit::ShowCalendar);
    connect(this, &QLineEdit::editingFinished, this, &TsDateEdit::Finished);
}

void TsDateEdit::SetValue(const QString &value)
{
    setText(ValidateDateEntry(value.trimmed()));
    m_lastValue = text();
}

bool TsDateEdit::HasDate() const
{
    TDateTime d;
    return !text().isEmpty() && TryStrToDateTime(text(), d);
}

TDateTime TsDateEdit::Date() const
{
    TDateTime d;
    return !text().isEmpty() && TryStrToDateTime(text(), d) ? DateOf(d) : TDateTime();
}

void TsDateEdit::Finished()
{
    // editingFinished can come twice for one entry, on Return and again when the focus goes; the
    // second time the text is already noted.
    if (text() == m_lastValue)
        return;
    m_lastValue = text();
    emit valueChanged(m_lastValue);
    if (m_tools)
        emit m_tools->ME_DatumEditValueChanged(this);
}

void TsDateEdit::ShowCalendar()
{
    // A child of the editor, so that a grid does not take the focus change for leaving it.
    auto *calendar = new QCalendarWidget(this);
    calendar->setWindowFlags(Qt::Popup);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    calendar->setGridVisible(true);
    calendar->setSelectedDate(ToQDate(HasDate() ? Date() : DateOf(FromQDateTime(QDateTime::currentDateTime()))));
    connect(calendar, &QCalendarWidget::clicked, this, [this, calendar](const QDate &date) {
        setText(DateToStr(FromQDate(date)));
        calendar->close();
        // setText does not raise editingFinished, so the picked date is announced from here.
        Finished();
    });
    calendar->move(mapToGlobal(QPoint(0, height())));
    calendar->show();
}
