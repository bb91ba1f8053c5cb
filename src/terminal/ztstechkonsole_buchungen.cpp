// Day bookings, forgotten clock-out and balances of the main window.
#include "ztstechkonsole.h"

#include <utility>

#include <QApplication>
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
#include "dataaccess/tstable.h"
#include "dataaccess/ui/datasetmodel.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/formatvalue.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"
#include "terminal/tagesbuchungen.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/zeitformat.h"
#include "timedata/ztberechnung.h"

namespace {

// Fills the bookings grid for a day, turns an edited row into a booking command, closes a
// forgotten clock-out and fills the balances. LoadDayBookings copies the query result from TA_Temp
// into TM_Buchung, which the grid shows through a model and a delegate set up on the first call.
// The delegate's editors write into that model, and leaving the grid posts the row. The post runs
// BeforePostBuchung, which sends the row through SubmitBooking and then aborts, so the edit itself
// is never stored locally. The correction panel takes its own way, through BT_KorrBuchungClick and
// BookGeht.
bool hoursMinutesDisplay()
{
    return BasisDef.ReadSetting(QStringLiteral("Bediener"), QStringLiteral("Zeiterfassung"),
                                QStringLiteral("ANZEIGE")) == QLatin1String("1");
}

// Editors of the bookings grid: time edits for the times (Ctrl+arrow steps them), the masked
// hours field for the duration, plain text for the rest.
class TBuchungDelegate : public QStyledItemDelegate
{
public:
    TBuchungDelegate(TsDataSetModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}
    // Regular expression for the hours field, set by SetStdEditMask. It is read when an editor is
    // created, so a new mask applies from the next editor on.
    QString StdMask;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The editor is chosen by field name, not by column position, so reordering the columns
        // does not change it. A column without a field has an empty name and gets the default
        // editor.
        TsField *field = m_model->FieldOfColumn(index.column());
        const QString name = field ? field->FieldName().toUpper() : QString();
        if (name == QLatin1String("VON") || name == QLatin1String("BIS")) {
            auto *edit = new QTimeEdit(parent);
            // setEditorData and setModelData convert with this same pattern; change all three
            // together.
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
            // Text that does not parse gives an invalid QTime, which setTime ignores, so the
            // editor then keeps its starting value.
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
                // Only the Ctrl bit is tested, so Ctrl+Shift+Up steps as well.
                if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
                    key->modifiers() & Qt::ControlModifier) {
                    // stepBy changes the section the cursor is in: with the cursor in the hours,
                    // Up turns 08:15:00 into 09:15:00. Returning true keeps the key from the
                    // editor, which would otherwise handle it again.
                    t->stepBy(key->key() == Qt::Key_Up ? 1 : -1);
                    return true;
                }
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Not owned; used to find the field behind a column.
    TsDataSetModel *m_model;
};

} // namespace

void TZTStechkonsole::SetStdEditMask()
{
    // Until LoadDayBookings has installed the delegate the cast gives null and nothing happens. It
    // is a dynamic_cast because the delegate class has no Q_OBJECT macro.
    if (auto *d = dynamic_cast<TBuchungDelegate *>(GR_VBuch->itemDelegate()))
        d->StdMask = StdEditMask(hoursMinutesDisplay());
}

// Returns the day's total in seconds, or 0 without a default database, and writes the same total
// to the grid's footer. LoadCurrentState keeps the result as m_dayTotal; PageChanging only wants
// the grid filled.
qint64 TZTStechkonsole::LoadDayBookings(TDateTime day)
{
    if (!BasisDef.DefaultDatabase())
        return 0;
    qint64 total = 0;
    TA_Temp->Close();
    TA_Temp->SetSelectSQL(QStringLiteral(
        "Select * from ZT_Buchung where Datum = :Datum and Personalnr = :Personalnr order by von,Zeitart"));
    // TA_Temp is shared with the other queries of the window, so it is closed on failure too
    // before the exception goes on.
    try {
        // The query compares Datum for equality, so the time of day has to be cut off first.
        TA_Temp->SelectParam(QStringLiteral("Datum"))->SetValue(QVariant::fromValue(DateOf(day)));
        TA_Temp->SelectParam(QStringLiteral("Personalnr"))->SetValue(m_personalNr);
        TA_Temp->Open();
        TM_Buchung->Close();
        // The handler is taken off while the table is refilled, so that loading rows cannot send
        // bookings; it is set again once the fields are prepared.
        TM_Buchung->BeforePost = nullptr;
        TM_Buchung->LoadFromDataSet(TA_Temp, true);
        for (const char *name : {"VON", "BIS"}) {
            TsField *f = TM_Buchung->FieldByName(QString::fromLatin1(name));
            f->DisplayFormat = QStringLiteral("hh:nn:ss");
            f->EditMask = QStringLiteral("hh:nn:ss");
        }
        const struct { const char *field, *label; } labels[] = {
            {"ZEITART", "Zeitart"}, {"VON", "Von"}, {"BIS", "Bis"}, {"STD", "Std"},
            {"KSTNR", "Kostenstelle"}, {"KOSTENTRAEGER", "Kostenträger"}, {"TEXT", "Text"}};
        for (const auto &l : labels)
            if (TsField *f = TM_Buchung->FindField(QString::fromLatin1(l.field)))
                f->SetDisplayLabel(QString::fromUtf8(l.label));
        // Read once per load and captured by value in both handlers below, so a duration is shown
        // and read back in the same notation.
        const bool hm = hoursMinutesDisplay();
        TsField *std = TM_Buchung->FieldByName(QStringLiteral("STD"));
        std->Alignment = TAlignment::taRightJustify;
        std->OnGetText = [hm](TsField *f, QString &text, bool) {
            text = f->IsNull() ? QString() : StdText(f->AsLargeInt(), hm);
        };
        std->OnSetText = [hm](TsField *f, const QString &text) { f->SetValue(StdFromText(text, hm)); };
        TM_Buchung->BeforePost = [this](TsDataSet *) { BeforePostBuchung(); };
        TsField *tempStd = TA_Temp->FieldByName(QStringLiteral("STD"));
        // Summed from the raw seconds of the query, not from the display text that OnGetText
        // produces.
        for (int row = 0; row < TA_Temp->RecordCount(); ++row)
            total += ToInt(TA_Temp->RecordValue(row, tempStd->Index()).toString());
    } catch (...) {
        TA_Temp->Close();
        throw;
    }
    TA_Temp->Close();

    // Model, delegate and focus handler are made once; a second connection would handle the same
    // focus change twice.
    if (!m_buchungModel) {
        m_buchungModel = new TsDataSetModel(TM_Buchung, this);
        // Changing a cell leaves the row in edit, so changes to several cells of a row go out as
        // one booking when the grid loses the focus.
        m_buchungModel->SetPostOnSetData(false);
        GR_VBuch->setModel(m_buchungModel);
        auto *delegate = new TBuchungDelegate(m_buchungModel, GR_VBuch);
        GR_VBuch->setItemDelegate(delegate);
        SetStdEditMask();
        // Leaving the grid (not just moving into one of its editors) posts the edited row.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            // Editors are children of the grid and count as inside. A null widget counts as
            // outside, so switching to another application posts the row too.
            const auto inGrid = [this](QWidget *w) { return w && (w == GR_VBuch || GR_VBuch->isAncestorOf(w)); };
            if (inGrid(old) && !inGrid(now))
                Guarded([this] { if (TM_Buchung->IsEditing()) TM_Buchung->Post(); });
        });
    }
    m_buchungModel->SetColumns({QStringLiteral("ZEITART"), QStringLiteral("VON"), QStringLiteral("BIS"),
                                QStringLiteral("STD"), QStringLiteral("KSTNR"), QStringLiteral("KOSTENTRAEGER"),
                                QStringLiteral("TEXT")});
    // Widths go by position in the column list above: the fourth, 50, belongs to STD. A new column
    // needs an entry in both lists and a higher loop limit.
    const int widths[] = {100, 60, 60, 50, 100, 100, 150};
    for (int c = 0; c < 7; ++c)
        GR_VBuch->setColumnWidth(c, widths[c]);
    LB_BuchSumme->setText(FormatSeconds(total));
    return total;
}

void TZTStechkonsole::BeforePostBuchung()
{
    // Only changes to an existing row are sent as a correction; a post in another state passes
    // through untouched.
    if (TM_Buchung->State() != TDataSetState::dsEdit)
        return;
    const auto field = [this](const char *name) { return TM_Buchung->FieldByName(QString::fromLatin1(name)); };
    if (field("TEXT")->AsString().isEmpty()) {
        ShowMsg(QStringLiteral("!"), windowTitle(), QStringLiteral("Bei Korrekturen muss immer ein Text eingegeben werden!"));
        GR_VBuch->setFocus();
        if (m_buchungModel) {
            // The cursor is put on the empty text cell of the row being edited, so the user can
            // fill it in and leave the grid again.
            const int col = m_buchungModel->ColumnOfField(QStringLiteral("TEXT"));
            GR_VBuch->setCurrentIndex(m_buchungModel->index(TM_Buchung->CurrentRow(), col));
        }
        Abort();
    }
    const TDateTime datum = field("DATUM")->AsDateTime();
    // The time editors deliver just a clock time, so the row's date is handed over together with
    // both values.
    TBuchungsZeiten z = CompleteBookingTimes(datum, field("VON")->AsDateTime(), field("BIS")->AsDateTime());
    TStandardBooking b;
    b.Personalnr = field("PERSONALNR")->AsInteger();
    // The row's own GUID goes into the command, so that it refers to the booking that was edited.
    b.Id = field("GUID")->AsString();
    b.Datum = datum;
    b.Von = z.Von;
    b.Bis = z.Bis;
    b.Std = field("STD")->AsLargeInt();
    b.Zeitart = field("ZEITART")->AsString();
    b.AutoBuchTyp = field("AUTOBUCHTYP")->AsString();
    b.Kostenstelle = field("KSTNR")->AsString();
    b.Kostentraeger = field("KOSTENTRAEGER")->AsString();
    b.Quelle = BasisDef.GetVar(QStringLiteral("RechnerName"));
    b.Aendbed = BasisDef.GetVar(QStringLiteral("Bedname"));
    b.Text = field("TEXT")->AsString();
    const bool queue = QueueMode();
    SubmitBooking(StandardCommand(b), false);
    // The row is never posted: the list shows what the database holds. In queue mode nothing is
    // reloaded, so the edit is given up here, or leaving the grid again would send it twice.
    if (queue)
        QTimer::singleShot(0, this, [this] { if (TM_Buchung->IsEditing()) TM_Buchung->Cancel(); });
    Abort();
}

// Works with the index it is given, not with the current page. Both booking pages go back to today
// whenever they are opened.
void TZTStechkonsole::PageChanging(int index)
{
    QWidget *page = PG_Haupt->widget(index);
    if (page == TS_Salden) {
        LoadBalances();
    } else if (page == TS_Detail || page == TS_Stechen) {
        // The date is set silently, so that a handler of the date field cannot load the day a
        // second time.
        const QSignalBlocker block(ED_Tagesdatum);
        ED_Tagesdatum->setDate(ToQDate(Date()));
        LoadDayBookings(Date());
    }
}

// ---- Forgotten clock-out ------------------------------------------------------------------

bool TZTStechkonsole::ValidateGeht()
{
    // The check returns the text the field should hold. It is written back before the message
    // appears, so the user reads the message with the reset time already in view.
    const TGehtPruefung p = CheckGehtEntry(ED_Geht->text(), m_stand.Anwesenheitsbeginn);
    if (p.Text != ED_Geht->text())
        ED_Geht->setText(p.Text);
    if (p.VorKommt) {
        ShowMsg(QStringLiteral("!"), windowTitle(), QStringLiteral("Geht muss nach Kommt sein!"));
        ED_Geht->setFocus();
        return false;
    }
    return true;
}

// The checks run in order: refused entry, clock-out after clock-in, time present, reason present,
// clock-in known. std::exchange clears the refusal flag as it reads it, so one click is swallowed
// and the next is examined normally.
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
    TDateTime geht;
    if (!GehtZeit(ED_Geht->text(), geht)) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Korrektur"), QStringLiteral("Es muss immer eine Geht-Zeit eingegeben werden"));
        ED_Geht->setFocus();
        return;
    }
    if (ED_KorrText->text().isEmpty()) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Korrektur"), QStringLiteral("Es muss immer eine Begründung eingegeben werden"));
        ED_KorrText->setFocus();
        return;
    }
    // Without a clock-in there is nothing the entered time could close.
    if (m_stand.Anwesenheitsbeginn == 0.0)
        return;
    // The entry holds only a clock time, so the clock-in is passed along to find its day. The
    // result is not zero, so BookGeht uses it instead of the server's time.
    BookGeht(ED_KorrText->text(), 2, KorrekturGehtZeitpunkt(m_stand.Anwesenheitsbeginn, geht));
    ShowStampingPanel();
    ED_KorrText->clear();
    // Loaded after the panel change, because LoadCurrentState gives ED_Zeitart the focus only when
    // it is visible. In queue mode SubmitBooking has not reloaded anything either.
    LoadCurrentState(m_personalNr, Date());
}

// ---- Balances -----------------------------------------------------------------------------

void TZTStechkonsole::LoadBalances()
{
    // Emptied first, so that with personnel number 0 no earlier person's balances stay on show; no
    // calculation is made then.
    TM_Salden->EmptyTable();
    const QString text = m_personalNr != 0 ? ZTBerechnung.Berech_PersonalSalden(m_personalNr) : QString();
    for (const TSaldoZeile &z : ParseSalden(text)) {
        TM_Salden->Append();
        TM_Salden->FieldByName(QStringLiteral("BEZEICHNUNG"))->SetAsString(z.Bezeichnung);
        TM_Salden->FieldByName(QStringLiteral("WERT"))->SetAsString(z.Wert);
        TM_Salden->Post();
    }
    // Set up after the first fill; later calls just change the rows of TM_Salden behind the same
    // model.
    if (!m_saldenModel) {
        m_saldenModel = new TsDataSetModel(TM_Salden, this);
        m_saldenModel->SetReadOnly(true);
        TM_Salden->FieldByName(QStringLiteral("BEZEICHNUNG"))->SetDisplayLabel(QStringLiteral("Bezeichnung"));
        TsField *wert = TM_Salden->FieldByName(QStringLiteral("WERT"));
        wert->SetDisplayLabel(QStringLiteral("Wert"));
        wert->Alignment = TAlignment::taRightJustify;
        GR_VSalden->setModel(m_saldenModel);
    }
}
