// Day bookings grid, forgotten clock-out and balances of the main window.
#include "terminal/ui/ztstechkonsole.h"

#include <QApplication>
#include <utility>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

#include "dataaccess/memtable.h"
#include "dataaccess/datasetmodel.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/showmsg.h"
#include "terminal/tagesbuchungen.h"
#include "timedata/zeitformat.h"

namespace {

// The columns of the grids: field, caption, width (-1: the grid's own).
struct TSpalte {
    const char *Field;
    const char *Caption;
    int Width;
};
constexpr TSpalte kBuchungSpalten[] = {
    {"ZEITART", "Zeitart", 100}, {"VON", "Von", 60},           {"BIS", "Bis", 60},   {"STD", "Std", 50},
    {"KSTNR", "Kostenstelle", 100}, {"KOSTENTRAEGER", "Kostenträger", 100}, {"TEXT", "Text", 150},
};
constexpr TSpalte kSaldenSpalten[] = {
    {"BEZEICHNUNG", "Bezeichnung", -1},
    {"WERT", "Wert", -1},
};

// A grid's model over a dataset of the core, with the captions of its columns from the table.
class TSpaltenModel : public TsDataSetModel
{
public:
    TSpaltenModel(const TsDataSet &dataSet, const TSpalte *begin, const TSpalte *end, QObject *parent)
        : TsDataSetModel(&dataSet, parent), m_begin(begin), m_end(end)
    {
        QStringList fields;
        for (const TSpalte *c = begin; c != end; ++c)
            fields.append(QString::fromLatin1(c->Field));
        SetColumns(fields);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_end - m_begin)
            return QString::fromUtf8(m_begin[section].Caption);
        return TsDataSetModel::headerData(section, orientation, role);
    }

private:
    const TSpalte *m_begin;
    const TSpalte *m_end;
};

// The day's bookings: what the core allows is edited, and an edit goes to the core as typed.
class TBuchungModel : public TSpaltenModel
{
public:
    TBuchungModel(TZTStechkonsoleCore *core, QObject *parent)
        : TSpaltenModel(core->DayBookings(), std::begin(kBuchungSpalten), std::end(kBuchungSpalten), parent),
          m_core(core)
    {
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags fl = TSpaltenModel::flags(index);
        if (const TsField *f = FieldOfColumn(index.column());
            f && m_core->BookingFieldEditable(f->FieldName()) && m_core->BookingRowEditable(index.row()))
            fl |= Qt::ItemIsEditable;
        return fl;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        const TsField *f = FieldOfColumn(index.column());
        if (!f || !index.isValid() || role != Qt::EditRole)
            return false;
        return m_core->SetBookingField(index.row(), f->FieldName(), value.toString());
    }

private:
    TZTStechkonsoleCore *m_core;
};

// Editors of the bookings grid: time edits for the times (Ctrl+arrow steps them), the masked
// hours field for the duration, plain text for the rest.
class TBuchungDelegate : public QStyledItemDelegate
{
public:
    TBuchungDelegate(TsDataSetModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}
    QString StdMask;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TsField *field = m_model->FieldOfColumn(index.column());
        const QString name = field ? field->FieldName().toUpper() : QString();
        if (name == QLatin1String("VON") || name == QLatin1String("BIS")) {
            auto *edit = new QTimeEdit(parent);
            edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
            return edit;
        }
        auto *edit = qobject_cast<QLineEdit *>(QStyledItemDelegate::createEditor(parent, option, index));
        if (edit && name == QLatin1String("STD"))
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(StdMask), edit));
        if (edit && name == QLatin1String("TEXT"))
            edit->setMaxLength(100);
        return edit ? static_cast<QWidget *>(edit) : QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *t = qobject_cast<QTimeEdit *>(editor)) {
            t->setTime(QTime::fromString(index.data(Qt::EditRole).toString(), QStringLiteral("HH:mm:ss")));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *t = qobject_cast<QTimeEdit *>(editor)) {
            model->setData(index, t->time().toString(QStringLiteral("HH:mm:ss")), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Ctrl+arrow steps the time; a plain arrow leaves the cell as in every other column.
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (auto *t = qobject_cast<QTimeEdit *>(object)) {
                if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
                    key->modifiers() & Qt::ControlModifier) {
                    t->stepBy(key->key() == Qt::Key_Up ? 1 : -1);
                    return true;
                }
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TsDataSetModel *m_model;
};

} // namespace

void TZTStechkonsole::SetStdEditMask()
{
    if (auto *d = dynamic_cast<TBuchungDelegate *>(GR_VBuch->itemDelegate()))
        d->StdMask = StdEditMask(HoursMinutesDisplay());
}

void TZTStechkonsole::ShowDayBookings(qint64 total)
{
    if (!m_buchungModel) {
        m_buchungModel = new TBuchungModel(m_core, this);
        GR_VBuch->setModel(m_buchungModel);
        auto *delegate = new TBuchungDelegate(m_buchungModel, GR_VBuch);
        GR_VBuch->setItemDelegate(delegate);
        SetStdEditMask();
        // Leaving the grid (not just moving into one of its editors) posts the edited row.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            const auto inGrid = [this](QWidget *w) { return w && (w == GR_VBuch || GR_VBuch->isAncestorOf(w)); };
            if (inGrid(old) && !inGrid(now))
                m_core->PostCorrection();
        });
    }
    m_buchungModel->SetColumns(m_buchungModel->Columns());  // the reload made new fields
    for (int c = 0; c < int(std::size(kBuchungSpalten)); ++c)
        GR_VBuch->setColumnWidth(c, kBuchungSpalten[c].Width);
    LB_BuchSumme->setText(FormatSeconds(total));
}

void TZTStechkonsole::FocusCorrectionText()
{
    GR_VBuch->setFocus();
    if (m_buchungModel) {
        const int col = m_buchungModel->ColumnOfField(QStringLiteral("TEXT"));
        GR_VBuch->setCurrentIndex(m_buchungModel->index(m_core->DayBookings().CurrentRow(), col));
    }
}

void TZTStechkonsole::PageChanging(int index)
{
    QWidget *page = PG_Haupt->widget(index);
    EnterMonthPage(page == TS_Monat);
    if (page == TS_Salden) {
        ShowBalances();
    } else if (page == TS_Detail || page == TS_Stechen) {
        const QSignalBlocker block(ED_Tagesdatum);
        ED_Tagesdatum->setDate(ToQDate(m_context.Date()));
        m_core->LoadDayBookings(m_context.Date());
    }
}

// ---- Forgotten clock-out ------------------------------------------------------------------

bool TZTStechkonsole::ValidateGeht()
{
    QString text = ED_Geht->text();
    const bool accepted = m_core->ValidateGeht(text);
    if (text != ED_Geht->text())
        ED_Geht->setText(text);
    if (!accepted)
        ED_Geht->setFocus();
    return accepted;
}

void TZTStechkonsole::BT_KorrBuchungClick()
{
    // The entry is checked here again: a click on "Buchen" does not always finish the field's
    // editing first (a partial "21:00" never does), and a clock-out before the clock-in would be
    // booked on the next day.
    // The click whose press left the field and got its entry refused books nothing: the user
    // sees the reset time first, as with the real dialog, which takes the click's release.
    if (std::exchange(m_gehtRefused, false) || !ValidateGeht()) {
        ED_Geht->setFocus();
        return;
    }
    using K = TZTStechkonsoleCore::TKorrektur;
    const K result = m_core->BookForgottenGeht(ED_Geht->text(), ED_KorrText->text());
    switch (result) {
    case K::GehtFehlt:
        ED_Geht->setFocus();
        return;
    case K::BegruendungFehlt:
        ED_KorrText->setFocus();
        return;
    case K::NichtsOffen:
        return;
    case K::Gebucht:
    case K::GebuchtOhneNeuenStand:
        break;
    }
    ShowStampingPanel();
    ED_KorrText->clear();
    // The stamping panel shows now: the state once more, for its fields and the focus.
    if (result == K::Gebucht)
        ShowState();
    else
        m_core->LoadCurrentState(m_context.Date());
}

// ---- Balances -----------------------------------------------------------------------------

void TZTStechkonsole::ShowBalances()
{
    m_core->LoadBalances();
    if (!m_saldenModel) {
        m_saldenModel = new TSpaltenModel(m_core->Balances(), std::begin(kSaldenSpalten), std::end(kSaldenSpalten), this);
        GR_VSalden->setModel(m_saldenModel);
    }
}
