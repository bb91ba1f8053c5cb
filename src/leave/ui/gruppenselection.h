/*
 * Puts the limit into the selection model itself, so views sharing it follow the same rule.
 */
#pragma once
#include <QItemSelectionModel>

#include "leave/tagzelle.h"

// Only the requester's row can be selected.
class TGruppenSelection : public QItemSelectionModel
{
    Q_OBJECT
public:
    TGruppenSelection(QAbstractItemModel *model, const TKalenderDaten &daten, QObject *parent = nullptr);
    using QItemSelectionModel::select;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;

private:
    // A reference, so a changed requester counts from the next select call.
    const TKalenderDaten &m_daten;
};
