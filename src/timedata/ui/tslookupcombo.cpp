#include "tslookupcombo.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTableView>

#include "dataaccess/ui/datasetmodel.h"
#include "foundation/converters.h"

namespace {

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

} // namespace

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
    setCurrentIndex(LookupKeyRow(m_settings.ListSource, m_settings.KeyField, m_value));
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
