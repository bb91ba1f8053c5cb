/*
 * Presents a dataset to Qt views as a flat table, and routes cell edits and row moves back into
 * it. The dataset's signals drive the model: each announced insert, removal or move becomes the
 * matching begin/end pair, and a wholesale change becomes a reset. Columns are kept as field
 * indexes, resolved again on each reset from the dataset, while cell contents are read from the
 * dataset on demand. The row count is a private copy that advances only with those signals, so
 * views see it change exactly between begin and end.
 */
#include "datasetmodel.h"

#include "foundation/showmsg.h"

TsDataSetModel::TsDataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

TsDataSetModel::TsDataSetModel(TsDataSet *dataSet, QObject *parent) : QAbstractTableModel(parent)
{
    SetDataSet(dataSet);
}

TsDataSetModel::TsDataSetModel(const TsDataSet *dataSet, QObject *parent) : QAbstractTableModel(parent)
{
    SetDataSet(dataSet);
}

void TsDataSetModel::SetDataSet(const TsDataSet *dataSet)
{
    // Nothing here clears the view-only flag again, and while it is set SetReadOnly(false) has no
    // effect.
    m_readOnly = m_viewOnly = true;
    // The cast selects the non-const overload, which does the actual switch; without it this
    // method would call itself endlessly.
    SetDataSet(const_cast<TsDataSet *>(dataSet));
}

void TsDataSetModel::SetDataSet(TsDataSet *dataSet)
{
    beginResetModel();
    // Connections are dropped by their stored handles before the pointer changes; otherwise
    // signals of the previous dataset would still alter this model's row count.
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    if (m_dataSet)
        Connect();
    ResolveColumns();
    m_rowCount = m_dataSet && m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
    endResetModel();
}

void TsDataSetModel::SetColumns(const QStringList &fieldNames)
{
    beginResetModel();
    m_columnNames = fieldNames;
    ResolveColumns();
    endResetModel();
}

// Runs inside a model reset, since it may change the number of columns. Visible is read only here,
// so a later change to it shows after the next reset.
void TsDataSetModel::ResolveColumns()
{
    m_columnFields.clear();
    if (!m_dataSet)
        return;
    if (m_columnNames.isEmpty()) {
        for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
            if (m_dataSet->Fields(i)->Visible)
                m_columnFields.append(i);
        }
        return;
    }
    for (const QString &name : m_columnNames) {
        const TsField *f = m_dataSet->FindField(name);
        // A missing name keeps its place as -1, so column numbers still match the requested list:
        // A, X, B with only A and B present as fields 0 and 1 gives 0, -1, 1.
        m_columnFields.append(f ? f->Index() : -1);
    }
}

TsField *TsDataSetModel::FieldOfColumn(int column) const
{
    if (!m_dataSet || column < 0 || column >= m_columnFields.size())
        return nullptr;
    const int fi = m_columnFields[column];
    // The stored index is checked against the current field count because the fields may have been
    // replaced since the columns were resolved.
    return fi >= 0 && fi < m_dataSet->FieldCount() ? m_dataSet->Fields(fi) : nullptr;
}

int TsDataSetModel::ColumnOfField(const QString &fieldName) const
{
    for (int c = 0; c < m_columnFields.size(); ++c) {
        const TsField *f = FieldOfColumn(c);
        if (f && f->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

void TsDataSetModel::ResetFromDataSet()
{
    beginResetModel();
    ResolveColumns();
    m_rowCount = m_dataSet && m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
    endResetModel();
}

void TsDataSetModel::Connect()
{
    TsDataSet *ds = m_dataSet;
    m_connections << connect(ds, &TsDataSet::dataSetChanged, this, [this] { ResetFromDataSet(); })
                  << connect(ds, &TsDataSet::rowAboutToBeInserted, this,
                             [this](int row) {
                                 beginInsertRows(QModelIndex(), row, row);
                                 // The count changes after the begin call, so views still find the
                                 // old count while being told of the insertion and the new one
                                 // when it ends.
                                 ++m_rowCount;
                             })
                  << connect(ds, &TsDataSet::rowInserted, this, [this](int) { endInsertRows(); })
                  << connect(ds, &TsDataSet::rowAboutToBeRemoved, this,
                             [this](int row) {
                                 beginRemoveRows(QModelIndex(), row, row);
                                 --m_rowCount;
                             })
                  << connect(ds, &TsDataSet::rowRemoved, this, [this](int) { endRemoveRows(); })
                  << connect(ds, &TsDataSet::rowAboutToBeMoved, this,
                             [this](int from, int to) {
                                 // Qt wants the row before which the record lands, counted before
                                 // the move, while the signal gives its final index. Moving 2 to 5
                                 // therefore passes 6, and moving 5 to 2 passes 2. Qt refuses a
                                 // move onto the same place, and endMoveRows must then not be
                                 // called, hence the flag.
                                 m_moving = beginMoveRows(QModelIndex(), from, from, QModelIndex(),
                                                          to > from ? to + 1 : to);
                             })
                  << connect(ds, &TsDataSet::rowMoved, this,
                             [this](int, int) {
                                 if (m_moving)
                                     endMoveRows();
                                 m_moving = false;
                             })
                  << connect(ds, &TsDataSet::rowChanged, this,
                             [this](int row) {
                                 // Without columns the last index would be column -1, so there is
                                 // no range to announce.
                                 if (row >= 0 && row < m_rowCount && !m_columnFields.isEmpty())
                                     emit dataChanged(index(row, 0), index(row, int(m_columnFields.size()) - 1));
                             })
                  << connect(ds, &TsDataSet::currentChanged, this, &TsDataSetModel::currentRowChanged)
                  << connect(ds, &QObject::destroyed, this, [this] {
                         // The dataset is already being destroyed here, so only the model's own
                         // members are touched; ResolveColumns is not used.
                         beginResetModel();
                         m_columnFields.clear();
                         m_rowCount = 0;
                         endResetModel();
                     });
}

bool TsDataSetModel::MoveToRow(int row)
{
    if (m_viewOnly || !m_dataSet || !m_dataSet->Active() || row < 0 || row >= m_dataSet->RecordCount())
        return false;
    // Already being there counts as success and causes no scroll.
    if (row == m_dataSet->CurrentRow())
        return true;
    // Model rows start at 0 and record numbers at 1, so row 0 becomes record 1.
    return Guarded([&] { m_dataSet->SetRecNo(row + 1); });
}

int TsDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int TsDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columnFields.size());
}

QVariant TsDataSetModel::data(const QModelIndex &index, int role) const
{
    const TsField *f = FieldOfColumn(index.column());
    // The row is checked against the dataset's live count rather than the model's copy, since the
    // record is read directly from the dataset.
    if (!f || !index.isValid() || index.row() >= m_dataSet->RecordCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_dataSet->RecordText(index.row(), f->Index(), true);
    case Qt::EditRole:
        return m_dataSet->RecordText(index.row(), f->Index(), false);
    case ValueRole:
        return m_dataSet->RecordValue(index.row(), f->Index());
    case Qt::TextAlignmentRole:
        switch (f->Alignment) {
        case TAlignment::taRightJustify:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case TAlignment::taCenter:
            return int(Qt::AlignCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return {};
    }
}

QVariant TsDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    const TsField *f = FieldOfColumn(section);
    if (!f)
        return {};
    if (role == Qt::DisplayRole)
        return f->DisplayLabel();
    if (role == Qt::TextAlignmentRole)
        return data(index(0, section), role);
    return {};
}

Qt::ItemFlags TsDataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    const TsField *f = FieldOfColumn(index.column());
    if (f && !m_readOnly && !f->ReadOnly)
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool TsDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TsField *f = FieldOfColumn(index.column());
    // Repeats the conditions of flags, because code can call setData without asking for the flags
    // first.
    if (!f || m_readOnly || f->ReadOnly || !index.isValid() || (role != Qt::EditRole && role != ValueRole))
        return false;
    TsDataSet *ds = m_dataSet;
    return Guarded([&] {
        if (!ds->Active() || index.row() >= ds->RecordCount())
            Abort();
        // Edit works on the current record, so the cursor must reach the edited row first.
        if (index.row() != ds->CurrentRow())
            ds->SetRecNo(index.row() + 1);
        // With posting switched off, further cells of the same record join the edit already open.
        if (!ds->IsEditing())
            ds->Edit();
        // Typed text takes the field's own conversion; a value of another type, or one given under
        // ValueRole, is stored through SetValue without it.
        if (role == Qt::EditRole && value.typeId() == QMetaType::QString)
            f->SetText(value.toString());
        else
            f->SetValue(value);
        if (m_postOnSetData)
            ds->Post();
    });
}
