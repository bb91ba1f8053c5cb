#pragma once
#include <optional>
#include <QWidget>
#include <functional>

#include "leave/gruppenansicht.h"

class QComboBox;
class QLineEdit;
class QSpinBox;
class TGruppenGrid;
class TGruppenModel;

// The page "Gruppenansicht": the requester's colleagues day by day around the request.
class TGruppenansichtView : public QWidget
{
    Q_OBJECT
public:
    TGruppenansichtView(TsDatabase &db, TKalenderDaten &daten, QWidget *parent = nullptr);

    // The window's conditions for a reload (busy flag clear, request list open); default: always.
    std::function<bool()> CanLoad;

    // LoadMonths refills the group choice and selects "-Alle-" (no reload of its own); a load for
    // another requester refills it too.
    void SetGroupChoices(const QList<TGruppenWahl> &gruppen);
    void LoadGroupView();
    void Clear();    // the view buttons empty the member table
    void Repaint();
    int Statements() const { return m_statements; }  // of the last load

signals:
    void DatesChanged(TDateTime von, TDateTime bis);  // as TMonatskalender::DatesChanged

private:
    void LeadChanged(QSpinBox *changed, QSpinBox *other);
    void SelectionChanged();

    TsDatabase &m_db;
    TKalenderDaten &m_daten;
    TGruppenModel *m_model;
    QComboBox *IC_Gruppen;
    QLineEdit *ME_Minimalbesetzung;
    QSpinBox *ED_Vorlauf;
    QSpinBox *ED_Nachlauf;
    TGruppenGrid *GR_MV;
    int m_statements = 0;
    std::optional<qint32> m_choicesFor;  // the requester the group choice was filled for
};
