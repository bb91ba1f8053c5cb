/*
 * Cuts a requested selection down to the rows whose Person role equals the requester before the
 * base class applies it.
 */
#include "gruppenselection.h"

#include "leave/ui/tagzelledelegate.h"

TGruppenSelection::TGruppenSelection(QAbstractItemModel *model, const TKalenderDaten &daten, QObject *parent)
    : QItemSelectionModel(model, parent), m_daten(daten)
{
}

void TGruppenSelection::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    QItemSelection allowed;
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QModelIndex left = model()->index(row, range.left(), range.parent());
            // Each row is tested separately, since one range can span several people. With nothing
            // left, the command still runs on an empty selection, so a clearing flag takes effect.
            if (left.data(TagZelleRolle::Person).toInt() == m_daten.Antrag.Personalnr)
                allowed.select(left, model()->index(row, range.right(), range.parent()));
        }
    }
    QItemSelectionModel::select(allowed, command);
}
