#pragma once
#include <QObject>
#include <QPointer>

#include "leave/anspruch.h"
#include "leave/tagzelle.h"

class QLineEdit;
class QWidget;
class TAnspruchPanel;
class TGruppenansichtView;
class TMonatskalender;
class TsDataSet;

// The leave window's pages around the request in one piece: the month calendar ("Einzelansicht"),
// the group overview ("Gruppenansicht") and the entitlement overview GV_Info, over one shared set
// of day cell data. The window hands over the focused request and its state before each call and
// writes the dates the pages report into its request (edit mode, VON, BIS).
class TAntragKalenderSeiten : public QObject
{
    Q_OBJECT
public:
    // The three widgets are created into the given parents (each gets a layout of its own).
    TAntragKalenderSeiten(TsDatabase &db, QWidget *einzelansicht, QWidget *gruppenansicht, QWidget *anspruch,
                          QObject *parent = nullptr);

    TKalenderDaten &Daten() { return m_daten; }
    TMonatskalender *Monatskalender() const { return m_kalender; }
    TGruppenansichtView *Gruppenansicht() const { return m_gruppen; }
    TAnspruchPanel *GV_Info() const { return m_info; }

    // The focused request (valid = false: the list is empty), the view and whether the request is
    // being edited or inserted.
    void SetRequest(const TKalenderAntrag &antrag, TKalenderModus modus, bool editing);
    void SetTimeTypes(const TsDataSet &zeitarten);  // the tools' TM_Zeitart
    void SetDayColours(const TTagFarben &farben);    // the tools' ST_Samstag, ST_Sonntag, ST_Feiertag
    void SetAnzeigedatum(QLineEdit *box);             // TE_Anzeigedatum
    // The window's busy flag and open request list: the loads do nothing while it says no.
    void SetCanLoad(std::function<bool()> canLoad);

    void LoadMonths();      // "Einzelansicht": calendar, group choice, check
    void RepaintMonths();
    void LoadGroupView();   // "Gruppenansicht"
    void CalcEntitlement(); // GV_Info for the request; may correct the dates (DatesChanged)
    void ClearViews();      // the view buttons empty the month and member tables

signals:
    // The dates were set with the mouse in either grid, or corrected by CalcEntitlement.
    void DatesChanged(TDateTime von, TDateTime bis);

private:
    void MouseDates(TDateTime von, TDateTime bis);

    TsDatabase &m_db;
    TKalenderDaten m_daten;
    bool m_editing = false;
    std::function<bool()> m_canLoad;
    TMonatskalender *m_kalender;
    TGruppenansichtView *m_gruppen;
    TAnspruchPanel *m_info;
};
