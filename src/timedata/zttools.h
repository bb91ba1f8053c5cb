#pragma once
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include "dataaccess/memtable.h"
#include "dataaccess/tstable.h"
#include "foundation/tdatetime.h"
#include "timedata/tstool.h"

class QFontMetrics;
class TsEvents;
class TsDatabase;
class TZTBerechnung;

// ---- Time type glyphs: 18 x 16 pixels, a square in the type's colour with its short text.

QFont TimeTypeGlyphFont();  // Arial 8 pt (the system substitutes a metric twin where it has none)
// The text shortened by its last character while it is wider than maxWidth pixels.
QString FitGlyphText(const QString &text, const QFontMetrics &metrics, int maxWidth = 16);
QPixmap DrawTimeTypeGlyph(qint64 farbe, const QString &kuerzel);

// ---- Rights of the operator over employees.

// Whether the rights entry ("1001=1,1002=0", personnel number = right) grants a right on the
// personnel number: an entry must exist and its last digit must not be 0.
bool HasPersonnelRight(const QString &rightsEntry, const QString &personalNr);

// ---- Repository items: editor settings other windows use by name.

struct TsLookupColumn {
    QString FieldName;
    QString Caption;
    int Width = -1;  // -1: the view's own; 0: hidden in the drop-down
    int MinWidth = 0;
};

// A lookup combo's list: rows of ListSource, the value is KeyField, the closed editor shows the
// first list column. A column of a graphic field shows the picture.
struct TsLookupSettings {
    QPointer<const TsDataSet> ListSource;  // shown, never changed
    QString KeyField;
    QList<TsLookupColumn> ListColumns;
    int DropDownWidth = 500;
};

// The row of the list whose key field holds the key (as text, trimmed, without case); -1 when
// none or the list is not open.
int LookupKeyRow(const TsDataSet *list, const QString &keyField, const QString &key);

// ---- The time-recording data module.

// In-memory copies of the master data the windows look up often (time types with their glyphs,
// day models, employee lists), the shared editor settings, the day colours and the duration
// format. It listens for the installation's master data events on the program's connection and
// reloads what it holds; the calculation library hears of every event too.
class TZTTools : public QObject
{
    Q_OBJECT
public:
    // berechnung: the program's calculation library binding; it hears of every event and is
    // unloaded with the data module.
    explicit TZTTools(TZTBerechnung &berechnung, QObject *parent = nullptr);
    // Unloads the calculation library, closes the tables and unregisters the event listener.
    ~TZTTools() override;

    TsMemTable *TM_Zeitart;          // ZT_Zeitart plus Image, Grafik, Marker
    TsMemTable *TM_TMA;              // day model headers
    TsTable *TA_Personal;            // employees still employed at the maximum leaving date
    TsMemTable *TM_Personal_Rechte;  // those of them the operator has rights for
    TsTable *TA_Feiertag;            // holidays of every branch (opened by whoever needs it)
    TsTable *TA_PersonalStamm;       // employee master copy (opened by whoever needs it)

    // Glyphs in the order of TM_Zeitart; Grafik is the index. A reload appends a fresh set, so
    // indexes handed out earlier keep their picture.
    QList<QPixmap> IL_Zeitarten;
    QStringList LM_ZeitartenItems;  // the time type codes of the check combo LM_Zeitarten

    // Day colours of the leave request calendar.
    TsStyle ST_Samstag;
    TsStyle ST_Sonntag;
    TsStyle ST_Feiertag;

    // Fill TM_Zeitart (with IL_Zeitarten and LM_ZeitartenItems) and TM_TMA when closed.
    void LoadTimeTypes();
    void LoadDayModels();
    // (Re)opens TA_Personal for the leaving date limit and refills TM_Personal_Rechte; the employee
    // lookups show "PersonalNr Name1" or "Name1 PersonalNr" by the operator setting "PERSONAL".
    void LoadPersonnel(TDateTime maxAustritt);

    QString FormatSeconds(qint64 seconds) const;

    // Repository items: "LC_Zeitarten", "ED_Pers_Alle", "ED_Pers_Rechte", "ME_Datum", "LM_Zeitarten".
    static QStringList RepositoryItemNames();
    const TsLookupSettings *LookupSettings(const QString &itemName) const;  // nullptr for others
    // The text a lookup item shows for a key (the key itself when not found or no lookup).
    QString LookupText(const QString &itemName, const QVariant &key) const;
    QPixmap TimeTypeGlyph(const QString &zeitart) const;  // null when unknown

    // The master data events: links the listener to the database (the default database when none
    // is given). False when it is not connected or the server refuses the registration.
    static QStringList EventNames();
    bool ConnectEvents(TsDatabase *database = nullptr);
    void DisconnectEvents();
    bool EventsConnected() const;
    // What an event does: reload what is open and tell the calculation library.
    void HandleEvent(const QString &eventName);

signals:
    // An item's list or columns changed; open editors of it follow.
    void RepositoryItemChanged(const QString &itemName);
    // A ME_Datum editor took a new value.
    void ME_DatumEditValueChanged(QObject *editor);
    // A master data event was handled.
    void MasterDataChanged(const QString &eventName);

private:
    void RefillPersonalRechte();
    void Reopen(TsDataSet *dataSet);

    TsLookupSettings m_lcZeitarten;
    TsLookupSettings m_persAlle;
    TsLookupSettings m_persRechte;
    TZTBerechnung &m_berechnung;
    TsEvents *m_events;
};

// The program's one time-recording data module (nullptr before it is created).
TZTTools *ZTTools();
