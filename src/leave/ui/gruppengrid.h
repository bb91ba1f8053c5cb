#pragma once
#include <QTableView>

#include "leave/tagzelle.h"

class TGruppenModel;

// The overview grid GR_MV with the fixed band "Personaldaten" as a second view over the same
// model lying over its first two columns.
class TGruppenGrid : public QTableView
{
    Q_OBJECT
public:
    TGruppenGrid(const TKalenderDaten &daten, TGruppenModel *model, QWidget *parent = nullptr);
    QTableView *Personaldaten() const { return m_frozen; }
    void ApplyColumns();  // widths and hidden columns after a reload

protected:
    void resizeEvent(QResizeEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

private:
    void UpdateFrozenGeometry();

    QTableView *m_frozen;
};
