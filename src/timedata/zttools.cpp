#include "zttools.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QChildEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStylePainter>
#include <QTableView>
#include <QValidator>
#include <QWheelEvent>
#include <memory>

#include "dataaccess/tsevents.h"
#include "dataaccess/ui/datasetmodel.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/showmsg.h"
#include "timedata/zeitformat.h"
#include "timedata/ztberechnung.h"

namespace {

TZTTools *g_tools = nullptr;

const char *const kLcZeitarten = "LC_Zeitarten";
const char *const kPersAlle = "ED_Pers_Alle";
const char *const kPersRechte = "ED_Pers_Rechte";
const char *const kMeDatum = "ME_Datum";
const char *const kLmZeitarten = "LM_Zeitarten";

bool sameName(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// Closes a dataset in a destructor: nothing may escape there.
void closeQuietly(TsDataSet *dataSet)
{
    try {
        if (dataSet)
            dataSet->Close();
    } catch (...) {
    }
}

// The row of a dataset whose key field holds the key (as text, without case); -1 when none.
int findKeyRow(const TsDataSet *dataSet, const QString &keyField, const QString &key)
{
    if (!dataSet || !dataSet->Active() || key.isEmpty())
        return -1;
    const TsField *f = dataSet->FindField(keyField);
    if (!f)
        return -1;
    const QString wanted = key.trimmed();
    for (int row = 0; row < dataSet->RecordCount(); ++row) {
        if (VarToStr(dataSet->RecordValue(row, f->Index())).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

// Shows a graphic field's value as the cell's picture, and the item's column captions.
class LookupProxy : public QIdentityProxyModel
{
public:
    LookupProxy(const TsLookupSettings &settings, QObject *parent) : QIdentityProxyModel(parent), m_settings(settings) {}
    void SetSettings(const TsLookupSettings &settings) { m_settings = settings; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const TsField *f = field(index.column());
        if (f && f->DataType() == TFieldType::ftGraphic) {
            if (role == Qt::DecorationRole)
                return QIdentityProxyModel::data(index, TsDataSetModel::ValueRole);
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return QString();
        }
        return QIdentityProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < m_settings.ListColumns.size())
            return m_settings.ListColumns.at(section).Caption;
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

private:
    const TsField *field(int column) const
    {
        const auto *m = static_cast<const TsDataSetModel *>(sourceModel());
        return m ? m->FieldOfColumn(column) : nullptr;
    }
    TsLookupSettings m_settings;
};

// Completes a typed date when the entry ends; only the full date text is final.
class DateEntryValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        if (input.isEmpty() || ValidateDateEntry(input) == input)
            return Acceptable;
        return Intermediate;
    }
    void fixup(QString &input) const override { input = ValidateDateEntry(input); }
};

// Eats wheel events of the cell editors of watched item views and lets the view scroll instead.
class WheelBlocker : public QObject
{
public:
    using QObject::QObject;

    void Watch(QAbstractItemView *view)
    {
        QWidget *viewport = view->viewport();
        viewport->setProperty(kWatched, true);
        viewport->installEventFilter(this);
        for (QObject *child : viewport->children())
            if (child->isWidgetType())
                Block(child);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && watched->property(kWatched).toBool()) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child && child->isWidgetType())
                Block(child);
            return false;
        }
        if (event->type() == QEvent::Wheel && watched->property(kBlocked).toBool()) {
            for (QWidget *w = static_cast<QWidget *>(watched)->parentWidget(); w; w = w->parentWidget()) {
                if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
                    std::unique_ptr<QEvent> copy(event->clone());
                    QCoreApplication::sendEvent(area->viewport(), copy.get());
                    break;
                }
            }
            return true;
        }
        return false;
    }

private:
    void Block(QObject *editor)
    {
        editor->setProperty(kBlocked, true);
        editor->installEventFilter(this);
    }

    static constexpr const char *kWatched = "stechWheelWatched";
    static constexpr const char *kBlocked = "stechWheelBlocked";
};

QString personnelSql(bool byName)
{
    // Dialect 1: text constants in double quotes.
    if (byName)
        return QStringLiteral(
            "SELECT CAST(P.PersonalNr AS VARCHAR(20)) AS PersonalNr, P.Name1, P.Name1 || \" <\" || P.PersonalNr || "
            "\">\" as Anzeige FROM CM_Personal P WHERE P.Austritt >= :MaxAustritt OR P.Austritt IS Null ORDER BY "
            "P.Name1, P.PersonalNr");
    return QStringLiteral(
        "SELECT CAST(P.PersonalNr AS VARCHAR(20)) AS PersonalNr, P.Name1, P.PersonalNr || \" <\" || P.Name1 || \">\" "
        "as Anzeige FROM CM_Personal P WHERE P.Austritt >= :MaxAustritt OR P.Austritt IS Null ORDER BY P.PersonalNr");
}

} // namespace

// ---------------------------------------------------------------- glyphs and rights

QFont TimeTypeGlyphFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QString FitGlyphText(const QString &text, const QFontMetrics &metrics, int maxWidth)
{
    QString t = text;
    while (!t.isEmpty() && metrics.horizontalAdvance(t) > maxWidth)
        t.chop(1);
    return t;
}

QPixmap DrawTimeTypeGlyph(qint64 farbe, const QString &kuerzel)
{
    QPixmap glyph(18, 16);
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    // The square covers (0,0) to (16,16) exclusive, the last two columns stay clear.
    p.fillRect(QRect(0, 0, 16, 16), TColorToQColor(farbe));
    const QFont font = TimeTypeGlyphFont();
    const QFontMetrics fm(font, &glyph);
    const QString text = FitGlyphText(kuerzel, fm);
    const int x = (16 - fm.horizontalAdvance(text)) / 2;
    const int y = (16 - fm.height()) / 2;
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(x, y + fm.ascent(), text);
    p.end();
    return glyph;
}

bool HasPersonnelRight(const QString &rightsEntry, const QString &personalNr)
{
    const QString wanted = personalNr.trimmed();
    QString right;
    for (const QString &item : rightsEntry.split(u',')) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        if (item.left(eq).trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            right = item.mid(eq + 1).trimmed();
            break;
        }
    }
    return !(QStringLiteral("0") + right).endsWith(u'0');
}

// ---------------------------------------------------------------- TsLookupCombo

TsLookupCombo::TsLookupCombo(const TsLookupSettings &settings, QWidget *parent) : QComboBox(parent)
{
    m_model = new TsDataSetModel(this);
    m_model->SetReadOnly(true);
    auto *proxy = new LookupProxy(settings, this);
    proxy->setSourceModel(m_model);
    setModel(proxy);
    m_view = new QTableView(this);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    m_view->setShowGrid(false);
    m_view->setIconSize(QSize(18, 16));
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setView(m_view);
    setIconSize(QSize(18, 16));
    SetSettings(settings);

    // Only the user's choice changes the value; the combo's own moves (it takes the first row of
    // a list that fills) are undone by selecting the value again.
    connect(this, &QComboBox::activated, this, &TsLookupCombo::RowChosen);
    connect(proxy, &QAbstractItemModel::modelReset, this, &TsLookupCombo::SelectValue);
    connect(proxy, &QAbstractItemModel::rowsInserted, this, &TsLookupCombo::SelectValue);
    connect(proxy, &QAbstractItemModel::rowsRemoved, this, &TsLookupCombo::SelectValue);
}

void TsLookupCombo::SetSettings(const TsLookupSettings &settings)
{
    m_settings = settings;
    QStringList fields;
    for (const TsLookupColumn &c : settings.ListColumns)
        fields << c.FieldName;
    static_cast<LookupProxy *>(model())->SetSettings(settings);
    m_selecting = true;
    m_model->SetDataSet(settings.ListSource);
    m_model->SetColumns(fields);
    m_selecting = false;
    setModelColumn(0);
    for (int c = 0; c < settings.ListColumns.size(); ++c) {
        const TsLookupColumn &col = settings.ListColumns.at(c);
        m_view->setColumnHidden(c, col.Width == 0);
        if (col.Width > 0)
            m_view->setColumnWidth(c, std::max(col.Width, col.MinWidth));
    }
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setMinimumWidth(settings.DropDownWidth);
    SelectValue();
}

void TsLookupCombo::SetValue(const QString &key)
{
    const bool changed = key != m_value;
    m_value = key;
    SelectValue();
    if (changed)
        emit valueChanged(m_value);
}

void TsLookupCombo::SelectValue()
{
    m_selecting = true;
    setCurrentIndex(findKeyRow(m_settings.ListSource, m_settings.KeyField, m_value));
    m_selecting = false;
}

void TsLookupCombo::RowChosen(int row)
{
    if (m_selecting || row < 0)
        return;
    const TsDataSet *ds = m_settings.ListSource;
    const TsField *key = ds ? ds->FindField(m_settings.KeyField) : nullptr;
    if (!key || row >= ds->RecordCount())
        return;
    const QString value = VarToStr(ds->RecordValue(row, key->Index()));
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(m_value);
}

// ---------------------------------------------------------------- TsDateEdit

TsDateEdit::TsDateEdit(QWidget *parent) : QLineEdit(parent)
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
    if (text() == m_lastValue)
        return;
    m_lastValue = text();
    emit valueChanged(m_lastValue);
    if (TZTTools *tools = ZTTools())
        emit tools->ME_DatumEditValueChanged(this);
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
        Finished();
    });
    calendar->move(mapToGlobal(QPoint(0, height())));
    calendar->show();
}

// ---------------------------------------------------------------- TsCheckCombo

TsCheckCombo::TsCheckCombo(QWidget *parent) : QComboBox(parent), m_items(new QStandardItemModel(this))
{
    setModel(m_items);
    view()->viewport()->installEventFilter(this);
}

void TsCheckCombo::SetItems(const QStringList &items)
{
    const QStringList checked = CheckedItems();
    m_items->clear();
    for (const QString &text : items) {
        auto *item = new QStandardItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(checked.contains(text) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        m_items->appendRow(item);
    }
    update();
}

QStringList TsCheckCombo::Items() const
{
    QStringList list;
    for (int r = 0; r < m_items->rowCount(); ++r)
        list << m_items->item(r)->text();
    return list;
}

QStringList TsCheckCombo::CheckedItems() const
{
    QStringList list;
    for (int r = 0; r < m_items->rowCount(); ++r)
        if (m_items->item(r)->checkState() == Qt::Checked)
            list << m_items->item(r)->text();
    return list;
}

void TsCheckCombo::SetValue(const QString &value)
{
    const QString before = Value();
    QStringList wanted;
    for (const QString &v : value.split(u';', Qt::SkipEmptyParts))
        wanted << v.trimmed();
    for (int r = 0; r < m_items->rowCount(); ++r)
        m_items->item(r)->setCheckState(wanted.contains(m_items->item(r)->text()) ? Qt::Checked : Qt::Unchecked);
    update();
    if (Value() != before)
        emit valueChanged(Value());
}

void TsCheckCombo::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = DisplayText();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool TsCheckCombo::eventFilter(QObject *watched, QEvent *event)
{
    // A click toggles the item and keeps the list open.
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QModelIndex index = view()->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (QStandardItem *item = m_items->itemFromIndex(index)) {
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            update();
            emit valueChanged(Value());
        }
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

// ---------------------------------------------------------------- TsRepositoryItemDelegate

TsRepositoryItemDelegate::TsRepositoryItemDelegate(const QString &itemName, QObject *parent)
    : QStyledItemDelegate(parent), m_itemName(itemName)
{
}

QWidget *TsRepositoryItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    TZTTools *tools = ZTTools();
    QWidget *editor = tools ? tools->CreateEditor(m_itemName, parent) : nullptr;
    return editor ? editor : QStyledItemDelegate::createEditor(parent, option, index);
}

QString TsRepositoryItemDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    TZTTools *tools = ZTTools();
    if (tools && tools->LookupSettings(m_itemName))
        return tools->LookupText(m_itemName, value);
    return QStyledItemDelegate::displayText(value, locale);
}

void TsRepositoryItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    TZTTools *tools = ZTTools();
    if (!tools || !sameName(m_itemName, kLcZeitarten))
        return;
    const QPixmap glyph = tools->TimeTypeGlyph(index.data(Qt::EditRole).toString());
    if (!glyph.isNull()) {
        option->icon = QIcon(glyph);
        option->decorationSize = glyph.size();
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
}

// ---------------------------------------------------------------- TZTTools

TZTTools::TZTTools(QObject *parent)
    : QObject(parent),
      TM_Zeitart(new TsMemTable(this)),
      TM_TMA(new TsMemTable(this)),
      TA_Personal(new TsTable(this)),
      TM_Personal_Rechte(new TsMemTable(this)),
      TA_Feiertag(new TsTable(this)),
      TA_PersonalStamm(new TsTable(this)),
      m_events(new TsEvents(this)),
      m_wheelBlocker(new WheelBlocker(this))
{
    setObjectName(QStringLiteral("ZTTools"));
    if (!g_tools)
        g_tools = this;
    TM_Zeitart->setObjectName(QStringLiteral("TM_Zeitart"));
    TM_TMA->setObjectName(QStringLiteral("TM_TMA"));
    TA_Personal->setObjectName(QStringLiteral("TA_Personal"));
    TM_Personal_Rechte->setObjectName(QStringLiteral("TM_Personal_Rechte"));
    TA_Feiertag->setObjectName(QStringLiteral("TA_Feiertag"));
    TA_PersonalStamm->setObjectName(QStringLiteral("TA_PersonalStamm"));
    TA_Personal->SetSelectSQL(personnelSql(false));
    TA_Feiertag->SetSelectSQL(QStringLiteral("select * from CM_Feiertag where Filiale = 0 order by Datum"));
    TA_PersonalStamm->SetSelectSQL(
        QStringLiteral("Select Personalnr, Anrede, Name1, Eintritt, Austritt,STAMMZEITART,STAMMKST, STAMMKTR, "
                       "GEBDATUM, ZTNR, 0 Recht from CM_PERSONAL order by Personalnr"));

    ST_Samstag = TsStyle{QStringLiteral("ST_Samstag"), QColor(192, 192, 192), {}, false, false};  // silver
    ST_Sonntag = TsStyle{QStringLiteral("ST_Sonntag"), QColor(128, 128, 128), {}, false, false};  // grey
    ST_Feiertag = TsStyle{QStringLiteral("ST_Feiertag"), TColorToQColor(16047870), {}, false, false};

    m_lcZeitarten.ListSource = TM_Zeitart;
    m_lcZeitarten.KeyField = QStringLiteral("Zeitart");
    m_lcZeitarten.ListColumns = {
        {QStringLiteral("ZEITART"), QStringLiteral("Zeitart")},
        {QStringLiteral("Image"), QString(), 22},
        {QStringLiteral("BEZEICHNUNG"), QStringLiteral("Bezeichnung")},
    };
    m_persAlle.ListSource = TA_Personal;
    m_persAlle.KeyField = QStringLiteral("PersonalNr");
    m_persRechte.ListSource = TM_Personal_Rechte;
    m_persRechte.KeyField = QStringLiteral("PersonalNr");

    m_events->setObjectName(QStringLiteral("EV_Stammdaten"));
    m_events->SetEvents(EventNames());
    connect(m_events, &TsEvents::EventAlert, this, [this](const QString &name, int) { HandleEvent(name); });
    TsDatabase *db = BasisDef.DefaultDatabase();
    if (db && db->Connected())
        ConnectEvents(db);
}

TZTTools::~TZTTools()
{
    try {
        ZTBerechnung.Unload();
    } catch (...) {
    }
    for (TsDataSet *ds : {static_cast<TsDataSet *>(TM_Zeitart), static_cast<TsDataSet *>(TM_TMA),
                          static_cast<TsDataSet *>(TM_Personal_Rechte), static_cast<TsDataSet *>(TA_Personal),
                          static_cast<TsDataSet *>(TA_Feiertag), static_cast<TsDataSet *>(TA_PersonalStamm)})
        closeQuietly(ds);
    DisconnectEvents();
    if (g_tools == this)
        g_tools = nullptr;
}

TZTTools *ZTTools() { return g_tools; }

QStringList TZTTools::EventNames()
{
    return {QStringLiteral("ZTAP"),           QStringLiteral("ZTAUSWEIS"),       QStringLiteral("ZTFEHLERNR"),
            QStringLiteral("ZTFEIERTAG"),     QStringLiteral("ZTKOSTENSTELLE"),  QStringLiteral("ZTKOSTENTRAEGER"),
            QStringLiteral("ZTPERSONAL"),     QStringLiteral("ZTTM"),            QStringLiteral("ZTZEITART")};
}

void TZTTools::LoadTimeTypes()
{
    if (TM_Zeitart->Active())
        return;
    TsTable source;
    source.setObjectName(QStringLiteral("TA_Zeitart"));
    source.SetSelectSQL(QStringLiteral("SELECT * FROM ZT_Zeitart ORDER BY Zeitart"));
    source.Open();
    if (TM_Zeitart->FieldDefs.isEmpty()) {
        TM_Zeitart->CreateTableAs(&source);
        TM_Zeitart->AddField(QStringLiteral("Image"), TFieldType::ftGraphic);
        TM_Zeitart->AddField(QStringLiteral("Grafik"), TFieldType::ftInteger);
        TM_Zeitart->AddField(QStringLiteral("Marker"), TFieldType::ftString, 1);
    }
    TM_Zeitart->Open();
    LM_ZeitartenItems.clear();
    TM_Zeitart->DisableControls();
    try {
        const TsField *zeitart = source.FieldByName(QStringLiteral("Zeitart"));
        const TsField *farbe = source.FindField(QStringLiteral("FARBE"));
        const TsField *kuerzel = source.FindField(QStringLiteral("KUERZEL"));
        for (int row = 0; row < source.RecordCount(); ++row) {
            LM_ZeitartenItems << VarToStr(source.RecordValue(row, zeitart->Index()));
            TM_Zeitart->Append();
            TM_Zeitart->FieldByName(QStringLiteral("Marker"))->SetAsString(QStringLiteral("J"));
            for (int i = 0; i < source.FieldCount(); ++i) {
                if (TsField *target = TM_Zeitart->FindField(source.Fields(i)->FieldName()))
                    target->SetValue(source.RecordValue(row, i));
            }
            const qint64 colour = farbe ? ToInt(VarToStr(source.RecordValue(row, farbe->Index()))) : 0;
            const QString text = kuerzel ? VarToStr(source.RecordValue(row, kuerzel->Index())) : QString();
            const QPixmap glyph = DrawTimeTypeGlyph(colour, text);
            IL_Zeitarten.append(glyph);
            TM_Zeitart->FieldByName(QStringLiteral("Grafik"))->SetAsInteger(int(IL_Zeitarten.size() - 1));
            TM_Zeitart->FieldByName(QStringLiteral("Image"))->SetValue(QVariant::fromValue(glyph));
            TM_Zeitart->Post();
        }
    } catch (...) {
        // Half a table would count as loaded: the next call tries again instead.
        TM_Zeitart->EnableControls();
        closeQuietly(TM_Zeitart);
        throw;
    }
    TM_Zeitart->EnableControls();
    TM_Zeitart->First();
    source.Close();
    emit RepositoryItemChanged(QString::fromLatin1(kLmZeitarten));
    emit RepositoryItemChanged(QString::fromLatin1(kLcZeitarten));
}

void TZTTools::LoadDayModels()
{
    if (TM_TMA->Active())
        return;
    TsTable source;
    source.setObjectName(QStringLiteral("TA_TMA"));
    source.SetSelectSQL(QStringLiteral(
        "Select TAGESMODELL,TAGESMODELLNR,KUERZEL,FARBE,BEZEICHNUNG from ZT_TM where satzart = \"A\""));
    source.Open();
    TM_TMA->LoadFromDataSet(&source, TM_TMA->FieldDefs.isEmpty());
    source.Close();
}

void TZTTools::LoadPersonnel(TDateTime maxAustritt)
{
    TA_Personal->Close();
    const bool byName = BasisDef.ReadSetting(QStringLiteral("Bediener"), QStringLiteral("Zeiterfassung"),
                                             QStringLiteral("PERSONAL")) == QLatin1String("1");
    QList<TsLookupColumn> columns{{QStringLiteral("Anzeige"), QString(), 0, 0}};
    const TsLookupColumn nr{QStringLiteral("PersonalNr"), QStringLiteral("PersonalNr")};
    const TsLookupColumn name{QStringLiteral("Name1"), QStringLiteral("Name1")};
    columns << (byName ? name : nr) << (byName ? nr : name);
    m_persAlle.ListColumns = columns;
    m_persRechte.ListColumns = columns;

    TA_Personal->SetSelectSQL(personnelSql(byName));
    TA_Personal->ParamByName(QStringLiteral("MaxAustritt"))->SetValue(QVariant::fromValue(maxAustritt));
    TA_Personal->Open();
    RefillPersonalRechte();
    emit RepositoryItemChanged(QString::fromLatin1(kPersAlle));
    emit RepositoryItemChanged(QString::fromLatin1(kPersRechte));
}

void TZTTools::RefillPersonalRechte()
{
    const QString rights =
        GetTextValue(LinesToText(BasisDef.GetList(QStringLiteral("PLOMARRECHTE"))), QStringLiteral("PERSONAL"));
    TM_Personal_Rechte->CreateTableAs(TA_Personal);
    TM_Personal_Rechte->Open();
    const TsField *nr = TA_Personal->FieldByName(QStringLiteral("PersonalNr"));
    TM_Personal_Rechte->DisableControls();
    try {
        for (int row = 0; row < TA_Personal->RecordCount(); ++row) {
            if (!HasPersonnelRight(rights, VarToStr(TA_Personal->RecordValue(row, nr->Index()))))
                continue;
            TM_Personal_Rechte->Append();
            for (int i = 0; i < TA_Personal->FieldCount(); ++i)
                TM_Personal_Rechte->Fields(i)->SetValue(TA_Personal->RecordValue(row, i));
            TM_Personal_Rechte->Post();
        }
    } catch (...) {
        TM_Personal_Rechte->EnableControls();
        throw;
    }
    TM_Personal_Rechte->EnableControls();
    TM_Personal_Rechte->First();
}

QString TZTTools::FormatSeconds(qint64 seconds) const { return ::FormatSeconds(seconds); }

void TZTTools::SwitchOffMouseWheel(QWidget *window)
{
    if (!window)
        return;
    auto *blocker = static_cast<WheelBlocker *>(m_wheelBlocker);
    for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
        // Drop-down lists of combo boxes are windows of their own, not grids of this window.
        if (view->window() == window->window())
            blocker->Watch(view);
    }
}

QStringList TZTTools::RepositoryItemNames()
{
    return {QString::fromLatin1(kLcZeitarten), QString::fromLatin1(kPersAlle), QString::fromLatin1(kPersRechte),
            QString::fromLatin1(kMeDatum), QString::fromLatin1(kLmZeitarten)};
}

const TsLookupSettings *TZTTools::LookupSettings(const QString &itemName) const
{
    if (sameName(itemName, kLcZeitarten))
        return &m_lcZeitarten;
    if (sameName(itemName, kPersAlle))
        return &m_persAlle;
    if (sameName(itemName, kPersRechte))
        return &m_persRechte;
    return nullptr;
}

QWidget *TZTTools::CreateEditor(const QString &itemName, QWidget *parent)
{
    QWidget *editor = nullptr;
    if (const TsLookupSettings *settings = LookupSettings(itemName)) {
        auto *combo = new TsLookupCombo(*settings, parent);
        const QString name = itemName;
        connect(this, &TZTTools::RepositoryItemChanged, combo, [this, combo, name](const QString &changed) {
            if (changed.compare(name, Qt::CaseInsensitive) == 0)
                combo->SetSettings(*LookupSettings(name));
        });
        editor = combo;
    } else if (sameName(itemName, kMeDatum)) {
        editor = new TsDateEdit(parent);
    } else if (sameName(itemName, kLmZeitarten)) {
        auto *combo = new TsCheckCombo(parent);
        combo->SetItems(LM_ZeitartenItems);
        connect(this, &TZTTools::RepositoryItemChanged, combo, [this, combo](const QString &changed) {
            if (sameName(changed, kLmZeitarten))
                combo->SetItems(LM_ZeitartenItems);
        });
        editor = combo;
    }
    if (editor)
        editor->setObjectName(RepositoryItemNames().filter(itemName, Qt::CaseInsensitive).value(0, itemName));
    return editor;
}

QString TZTTools::LookupText(const QString &itemName, const QVariant &key) const
{
    const QString text = VarToStr(key);
    const TsLookupSettings *s = LookupSettings(itemName);
    if (!s || s->ListColumns.isEmpty())
        return text;
    const int row = findKeyRow(s->ListSource, s->KeyField, text);
    const TsField *shown = row >= 0 ? s->ListSource->FindField(s->ListColumns.first().FieldName) : nullptr;
    return shown ? s->ListSource->RecordText(row, shown->Index()) : text;
}

QPixmap TZTTools::TimeTypeGlyph(const QString &zeitart) const
{
    const int row = findKeyRow(TM_Zeitart, QStringLiteral("Zeitart"), zeitart);
    const TsField *grafik = row >= 0 ? TM_Zeitart->FindField(QStringLiteral("Grafik")) : nullptr;
    if (!grafik)
        return {};
    return IL_Zeitarten.value(TM_Zeitart->RecordValue(row, grafik->Index()).toInt());
}

bool TZTTools::ConnectEvents(TsDatabase *database)
{
    if (!database)
        database = BasisDef.DefaultDatabase();
    DisconnectEvents();
    m_events->SetDatabase(database);
    if (!database || !database->Connected())
        return false;
    try {
        m_events->RegisterEvents();
    } catch (const std::exception &e) {
        // The terminal works without: master data changed elsewhere then shows after a restart.
        qWarning("Stammdaten-Ereignisse nicht angemeldet: %s", e.what());
        return false;
    }
    return true;
}

void TZTTools::DisconnectEvents()
{
    try {
        m_events->UnregisterEvents();
    } catch (...) {
    }
}

bool TZTTools::EventsConnected() const { return m_events->Registered(); }

void TZTTools::Reopen(TsDataSet *dataSet)
{
    dataSet->Close();
    dataSet->Open();
}

void TZTTools::HandleEvent(const QString &eventName)
{
    const QString name = eventName.toUpper();
    Guarded([&] {
        if (name == QLatin1String("ZTFEIERTAG")) {
            if (TA_Feiertag->Active())
                Reopen(TA_Feiertag);
        } else if (name == QLatin1String("ZTZEITART")) {
            if (TM_Zeitart->Active()) {
                TM_Zeitart->Close();
                LoadTimeTypes();
            }
        } else if (name == QLatin1String("ZTTM")) {
            if (TM_TMA->Active()) {
                TM_TMA->Close();
                LoadDayModels();
            }
        } else if (name == QLatin1String("ZTPERSONAL")) {
            if (TA_PersonalStamm->Active())
                Reopen(TA_PersonalStamm);
            if (TA_Personal->Active())
                LoadPersonnel(EncodeDate(2999, 12, 31));
        }
    });
    Guarded([&] { ZTBerechnung.Berech_AddTableStack(eventName); });
    emit MasterDataChanged(eventName);
}
