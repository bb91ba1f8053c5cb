/*
 * Lets the user pick a dataset row and keeps that row's key as the value. Rows flow from the
 * dataset model through a proxy, which can put an empty row on top, into the combo and its table
 * view. The value in m_value is the master and the selected row only follows it: after a list
 * change, SelectValue looks the key up again. Two guards separate the program's moves from the
 * user's: m_selecting covers changes made by this code, m_listChanging those caused by a changing
 * list. Code that moves the index or the line's text must hold one of them, or the movement is
 * taken for input.
 */
#include "tslookupcombo.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTableView>
#include <QValidator>
#include <functional>
#include <utility>

#include "dataaccess/datasetmodel.h"
#include "foundation/converters.h"

// The list of a lookup combo: the dataset model's rows, below an optional empty row. Shows a
// graphic field's value as the cell's picture, and the item's column captions. Every change of
// the list is bracketed by Changing and Changed, so that the combo can put back what its own
// reaction to the change moved.
class TsLookupListModel : public QAbstractProxyModel
{
public:
    // Source signals are forwarded by hand in pairs: the "about to" signal opens the change here
    // and the finished one closes it, so views see the old row count until the source has really
    // changed.
    TsLookupListModel(const TsLookupSettings &settings, TsDataSetModel *source, QObject *parent)
        : QAbstractProxyModel(parent), m_settings(settings)
    {
        setSourceModel(source);
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            Changing();
            beginResetModel();
        });
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            endResetModel();
            Changed();
        });
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &, int first, int last) {
            Changing();
            // Source rows are shifted by the empty row: with it on, source rows 0 to 2 are
            // announced as 1 to 3.
            beginInsertRows({}, first + m_blank, last + m_blank);
        });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this] {
            endInsertRows();
            Changed();
        });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
            Changing();
            beginRemoveRows({}, first + m_blank, last + m_blank);
        });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this] {
            endRemoveRows();
            Changed();
        });
        connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this,
                [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                    Changing();
                    // beginMoveRows refuses a move that changes nothing, and endMoveRows must not
                    // be called then; m_moving carries the answer to the rowsMoved handler.
                    m_moving = beginMoveRows({}, first + m_blank, last + m_blank, {}, to + m_blank);
                });
        connect(source, &QAbstractItemModel::rowsMoved, this, [this] {
            if (std::exchange(m_moving, false))
                endMoveRows();
            Changed();
        });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    Changing();
                    emit dataChanged(mapFromSource(from), mapFromSource(to), roles);
                    Changed();
                });
    }

    std::function<void()> OnChanging;
    std::function<void()> OnChanged;

    void SetSettings(const TsLookupSettings &settings) { m_settings = settings; }
    bool BlankRow() const { return m_blank != 0; }
    void SetBlankRow(bool on)
    {
        if (on == BlankRow())
            return;
        // m_blank changes between the begin and end calls, because rowCount and the index mapping
        // depend on it and must switch at exactly that point.
        Changing();
        if (on) {
            beginInsertRows({}, 0, 0);
            m_blank = 1;
            endInsertRows();
        } else {
            beginRemoveRows({}, 0, 0);
            m_blank = 0;
            endRemoveRows();
        }
        Changed();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : sourceModel()->rowCount() + m_blank;
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : sourceModel()->columnCount();
    }
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    QModelIndex sibling(int row, int column, const QModelIndex &) const override { return index(row, column); }
    bool hasChildren(const QModelIndex &parent = {}) const override { return !parent.isValid() && rowCount() > 0; }

    QModelIndex mapToSource(const QModelIndex &proxy) const override
    {
        // The empty row has no counterpart in the source. Callers get an invalid index for it, so
        // methods that need an answer for that row test m_blank before they go to the base class.
        if (!proxy.isValid() || proxy.row() < m_blank)
            return {};
        return sourceModel()->index(proxy.row() - m_blank, proxy.column());
    }
    QModelIndex mapFromSource(const QModelIndex &source) const override
    {
        return source.isValid() ? index(source.row() + m_blank, source.column()) : QModelIndex();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Serves the empty row without asking the source. An invalid index has row -1 and ends
        // here too, even while the empty row is off.
        if (index.row() < m_blank)
            return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(QString()) : QVariant();
        const TsField *f = field(index.column());
        if (f && f->DataType() == TFieldType::ftGraphic) {
            // The picture is the field's raw value, handed out as decoration; the text roles are
            // blanked below so that no text appears beside it.
            if (role == Qt::DecorationRole)
                return QAbstractProxyModel::data(index, TsDataSetModel::ValueRole);
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return QString();
        }
        return QAbstractProxyModel::data(index, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The source cannot answer for a row it does not have, so the empty row gets its flags
        // here; without them it could not be chosen.
        if (index.isValid() && index.row() < m_blank)
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return QAbstractProxyModel::flags(index);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Sections count the ListColumns in order, which holds because SetSettings gives the
        // dataset model its columns from the same list.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < m_settings.ListColumns.size())
            return m_settings.ListColumns.at(section).Caption;
        if (orientation == Qt::Horizontal)
            return sourceModel()->headerData(section, orientation, role);
        return {};
    }

private:
    void Changing()
    {
        if (OnChanging)
            OnChanging();
    }
    void Changed()
    {
        if (OnChanged)
            OnChanged();
    }
    const TsField *field(int column) const
    {
        return static_cast<const TsDataSetModel *>(sourceModel())->FieldOfColumn(column);
    }

    TsLookupSettings m_settings;
    int m_blank = 0;
    bool m_moving = false;
};

namespace {

// With "list only" on, an editable lookup takes only a key of its list: while typing, the
// beginning of one; an empty line is fine.
class ListOnlyValidator : public QValidator
{
public:
    explicit ListOnlyValidator(QComboBox *combo) : QValidator(combo), m_combo(combo) {}
    State validate(QString &input, int &) const override
    {
        if (input.isEmpty())
            return Acceptable;
        State best = Invalid;
        // With keys "10" and "12", typing "1" is Intermediate, "12" Acceptable, and "13" Invalid,
        // so the line refuses that last keystroke. itemText reads the combo's model column, which
        // SetEditableList sets to the key column.
        for (int row = 0; row < m_combo->count(); ++row) {
            const QString item = m_combo->itemText(row);
            if (item.compare(input, Qt::CaseInsensitive) == 0)
                return Acceptable;
            if (item.startsWith(input, Qt::CaseInsensitive))
                best = Intermediate;
        }
        return best;
    }

private:
    QComboBox *m_combo;
};

} // namespace

TsLookupCombo::TsLookupCombo(const TsLookupSettings &settings, QWidget *parent) : QComboBox(parent)
{
    m_model = new TsDataSetModel(this);
    m_model->SetReadOnly(true);
    m_list = new TsLookupListModel(settings, m_model, this);
    setModel(m_list);
    m_view = new QTableView(this);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    m_view->setShowGrid(false);
    m_view->setIconSize(QSize(18, 16));
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setView(m_view);
    setIconSize(QSize(18, 16));

    // The combo follows a changing list on its own (it takes the first row of a list that fills,
    // an editable one empties its line on a reset); once it has, the value is shown again.
    m_list->OnChanging = [this] { ++m_listChanging; };
    // Changes can nest, so they are counted and the value is selected once, when the outermost one
    // ends.
    m_list->OnChanged = [this] {
        if (--m_listChanging == 0)
            SelectValue();
    };
    // Runs after the two callbacks are in place, so that the first filling of the list is
    // bracketed like later ones.
    SetSettings(settings);

    // Only the user's choice or typing changes the value.
    connect(this, &QComboBox::activated, this, &TsLookupCombo::RowChosen);
    connect(this, &QComboBox::editTextChanged, this, &TsLookupCombo::TextChanged);
}

void TsLookupCombo::SetSettings(const TsLookupSettings &settings)
{
    m_settings = settings;
    QStringList fields;
    for (const TsLookupColumn &c : settings.ListColumns)
        fields << c.FieldName;
    m_list->SetSettings(settings);
    // Showing another column moves an editable line's text too: the value is put back below.
    {
        // The rollback restores the earlier state rather than false. SelectValue may therefore run
        // inside this block, through OnChanged, without lifting the guard too soon.
        QScopedValueRollback selecting(m_selecting, true);
        m_model->SetDataSet(settings.ListSource);
        m_model->SetColumns(fields);
        // An editable line holds the key itself; otherwise the closed combo shows the first list
        // column.
        setModelColumn(m_editableList ? KeyColumn() : 0);
    }
    for (int c = 0; c < settings.ListColumns.size(); ++c) {
        const TsLookupColumn &col = settings.ListColumns.at(c);
        // Width 0 hides a column but leaves it in the model, where it can still serve as the key
        // column. A width of 40 with a MinWidth of 60 gives 60, and a negative width leaves the
        // column as it is.
        m_view->setColumnHidden(c, col.Width == 0);
        if (col.Width > 0)
            m_view->setColumnWidth(c, std::max(col.Width, col.MinWidth));
    }
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setMinimumWidth(settings.DropDownWidth);
    SelectValue();
}

void TsLookupCombo::SetEditableList(bool listOnly, int maxLength)
{
    {
        QScopedValueRollback selecting(m_selecting, true);
        m_editableList = true;
        m_listOnly = listOnly;
        // Must come first among the line's settings, since a combo that is not editable has no
        // lineEdit to set them on.
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        m_list->SetBlankRow(true);
        setModelColumn(KeyColumn());
        lineEdit()->setMaxLength(maxLength);
        // A line edit does not delete the validator it is given, so repeated calls would pile up
        // validators as children of the combo.
        delete lineEdit()->validator();
        lineEdit()->setValidator(listOnly ? new ListOnlyValidator(this) : nullptr);
    }
    SelectValue();
}

int TsLookupCombo::KeyColumn() const
{
    // The first column whose name matches the key field counts, without regard to case; if the key
    // is not among the columns, column 0 stands in.
    for (int c = 0; c < m_settings.ListColumns.size(); ++c)
        if (m_settings.ListColumns.at(c).FieldName.compare(m_settings.KeyField, Qt::CaseInsensitive) == 0)
            return c;
    return 0;
}

// With the empty row on, combo row 0 gives -1 and combo row 3 gives dataset row 2.
int TsLookupCombo::ListRow(int comboRow) const { return m_list->BlankRow() ? comboRow - 1 : comboRow; }

void TsLookupCombo::SetValue(const QString &key)
{
    const bool changed = key != m_value;
    // Stored before the lookup, so a key that the list does not hold yet is kept and found once
    // its row arrives.
    m_value = key;
    SelectValue();
    if (changed)
        emit valueChanged(m_value);
}

void TsLookupCombo::SelectValue()
{
    QScopedValueRollback selecting(m_selecting, true);
    // A negative row means that the key is not in the list. The plain combo then shows no
    // selection, while the editable one goes to its empty row.
    const int row = LookupKeyRow(m_settings.ListSource, m_settings.KeyField, m_value);
    if (!m_editableList) {
        setCurrentIndex(row);
    } else {
        // The line shows the value as it was typed, whether the list holds it or not.
        const int comboRow = row >= 0 ? row + 1 : 0;
        if (currentIndex() != comboRow)
            setCurrentIndex(comboRow);
        // Moving the index has put that row's text into the line. For a value "77" missing from
        // the list, the line was emptied by row 0 and gets "77" back here.
        if (currentText() != m_value)
            setEditText(m_value);
    }
}

void TsLookupCombo::RowChosen(int row)
{
    if (m_selecting || row < 0)
        return;
    QString value;
    const int listRow = ListRow(row);
    if (listRow >= 0) {
        const TsDataSet *ds = m_settings.ListSource;
        const TsField *key = ds ? ds->FindField(m_settings.KeyField) : nullptr;
        // Without the key field, or with a row beyond the dataset's end, the old value stays. The
        // key is read from the dataset because the combo's own text may come from another column.
        if (!key || listRow >= ds->RecordCount())
            return;
        value = VarToStr(ds->RecordValue(listRow, key->Index()));
    }
    // The line may show the key in display format, whereas the value is the plain key text, so the
    // line is brought into agreement with it.
    if (m_editableList && currentText() != value) {
        QScopedValueRollback selecting(m_selecting, true);
        setEditText(value);
    }
    // In an editable combo the choice has already changed the line, and TextChanged may have
    // announced the same value; this keeps it from being announced twice.
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(m_value);
}

void TsLookupCombo::TextChanged(const QString &text)
{
    // Text moved by SelectValue or by a changing list is not input. Without these guards, a reset
    // that empties the line would overwrite the value that is to be put back.
    if (!m_editableList || m_selecting || m_listChanging > 0 || text == m_value)
        return;
    m_value = text;
    emit valueChanged(m_value);
}
