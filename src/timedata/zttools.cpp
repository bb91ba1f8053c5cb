/*
 * Holds the master data windows look up often: time types with painted glyphs, day models, and
 * employees with the subset the operator has rights for. The load methods read the database and
 * fill these tables, and the lookup settings point at the tables, so a lookup by item name sees
 * whatever was loaded last. Incoming master data events pass through one handler, which reloads
 * the affected tables if they are open, informs the calculation library and then signals the
 * windows. Time types and day models load only while their table is closed, so a reload has to
 * close it first.
 */
#include "zttools.h"

#include <QFontMetrics>
#include <QPainter>

#include "dataaccess/tsevents.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/showmsg.h"
#include "timedata/zeitformat.h"
#include "timedata/ztberechnung.h"

namespace {

// Set by the first instance constructed and cleared only by that same instance; a further instance
// neither replaces it nor resets it when destroyed.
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

// Both variants deliver PersonalNr, Name1 and Anzeige in that order, so callers can switch between
// them freely. For number 1001 and name Muster, Anzeige is "Muster <1001>" by name and "1001
// <Muster>" by number. Employees without a leaving date always qualify. The MaxAustritt parameter
// needs a value before the statement is opened.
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

// The loop also stops at an empty text, so a width too small for even one character yields an
// empty string. The metrics must belong to the font and device the text is later painted with, or
// the measured width does not apply.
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
    // A new pixmap has undefined content, so without this fill the two columns beside the square
    // could show garbage.
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    // The square covers (0,0) to (16,16) exclusive, the last two columns stay clear.
    p.fillRect(QRect(0, 0, 16, 16), TColorToQColor(farbe));
    const QFont font = TimeTypeGlyphFont();
    // Measured against the pixmap itself, so that the widths match the resolution the painter
    // uses.
    const QFontMetrics fm(font, &glyph);
    const QString text = FitGlyphText(kuerzel, fm);
    // Centres the text in the 16 pixel square: a text 10 wide starts at x = 3, and a font 14 high
    // has its top at y = 1. A font higher than 16 gives a negative y and is cut evenly at top and
    // bottom.
    const int x = (16 - fm.horizontalAdvance(text)) / 2;
    const int y = (16 - fm.height()) / 2;
    p.setFont(font);
    p.setPen(Qt::black);
    // drawText expects the baseline, not the top edge, hence the added ascent.
    p.drawText(x, y + fm.ascent(), text);
    p.end();
    return glyph;
}

// Scans the rows from the top and returns the first match, so with duplicate keys the earlier row
// wins. Rows are read by number on a const dataset. The cost grows with the length of the list.
int LookupKeyRow(const TsDataSet *list, const QString &keyField, const QString &key)
{
    if (!list || !list->Active() || key.isEmpty())
        return -1;
    const TsField *f = list->FindField(keyField);
    if (!f)
        return -1;
    const QString wanted = key.trimmed();
    for (int row = 0; row < list->RecordCount(); ++row) {
        if (VarToStr(list->RecordValue(row, f->Index())).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

// The first entry for the number decides; later duplicates are not looked at, and items without
// "=" are skipped.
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
    // The leading "0" makes a missing entry and an empty right end in 0 and so refuse. "1" becomes
    // "01" and grants, "0" becomes "00" and refuses, and "10" becomes "010" and refuses too, as
    // only the last character counts.
    return !(QStringLiteral("0") + right).endsWith(u'0');
}

// ---------------------------------------------------------------- TZTTools

TZTTools::TZTTools(TZTBerechnung &berechnung, QObject *parent)
    : QObject(parent),
      TM_Zeitart(new TsMemTable(this)),
      TM_TMA(new TsMemTable(this)),
      TA_Personal(new TsTable(this)),
      TM_Personal_Rechte(new TsMemTable(this)),
      TA_Feiertag(new TsTable(this)),
      TA_PersonalStamm(new TsTable(this)),
      m_berechnung(berechnung),
      m_events(new TsEvents(this))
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

    // The settings refer to the table objects, not to their rows, so they can be set up here while
    // the tables are still closed and stay valid over every reload.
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
    // Without an open connection at this point nothing is registered, and ConnectEvents has to be
    // called once there is one.
    TsDatabase *db = BasisDef.DefaultDatabase();
    if (db && db->Connected())
        ConnectEvents(db);
}

// The tables and the listener are children of this object and are deleted only after this body, so
// they can still be used here. The calculation library binding is held by reference and must
// outlive this object. Each step catches its own exceptions, since one leaving a destructor would
// end the program.
TZTTools::~TZTTools()
{
    try {
        m_berechnung.Unload();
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
    // The structure is built on the first load only; later loads find the field definitions in
    // place and just fill in rows.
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
        // The code column is used unchecked and must be in the result. Colour and short text are
        // optional: without them the glyph is painted with colour 0 or without text.
        const TsField *zeitart = source.FieldByName(QStringLiteral("Zeitart"));
        const TsField *farbe = source.FindField(QStringLiteral("FARBE"));
        const TsField *kuerzel = source.FindField(QStringLiteral("KUERZEL"));
        for (int row = 0; row < source.RecordCount(); ++row) {
            LM_ZeitartenItems << VarToStr(source.RecordValue(row, zeitart->Index()));
            TM_Zeitart->Append();
            TM_Zeitart->FieldByName(QStringLiteral("Marker"))->SetAsString(QStringLiteral("J"));
            for (int i = 0; i < source.FieldCount(); ++i) {
                // Copied by name, because the target has three fields more than the source; a
                // source column the target does not know is passed over.
                if (TsField *target = TM_Zeitart->FindField(source.Fields(i)->FieldName()))
                    target->SetValue(source.RecordValue(row, i));
            }
            const qint64 colour = farbe ? ToInt(VarToStr(source.RecordValue(row, farbe->Index()))) : 0;
            const QString text = kuerzel ? VarToStr(source.RecordValue(row, kuerzel->Index())) : QString();
            const QPixmap glyph = DrawTimeTypeGlyph(colour, text);
            IL_Zeitarten.append(glyph);
            // The glyph was appended just before, so its index is the last one. The list is not
            // cleared on a reload: after a first load of 12 types, the first row of the second
            // load gets index 12.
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
    // Announced only after the table is filled and its controls are enabled again, so that
    // receivers read the complete list.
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
    // The second argument is true only while no fields are defined yet, which is the case on the
    // first load.
    TM_TMA->LoadFromDataSet(&source, TM_TMA->FieldDefs.isEmpty());
    source.Close();
}

void TZTTools::LoadPersonnel(TDateTime maxAustritt)
{
    TA_Personal->Close();
    const bool byName = BasisDef.ReadSetting(QStringLiteral("Bediener"), QStringLiteral("Zeiterfassung"),
                                             QStringLiteral("PERSONAL")) == QLatin1String("1");
    // The combined text comes first because the first column is what LookupText returns; its width
    // 0 hides it in the drop-down, where number and name have columns of their own.
    QList<TsLookupColumn> columns{{QStringLiteral("Anzeige"), QString(), 0, 0}};
    const TsLookupColumn nr{QStringLiteral("PersonalNr"), QStringLiteral("PersonalNr")};
    const TsLookupColumn name{QStringLiteral("Name1"), QStringLiteral("Name1")};
    columns << (byName ? name : nr) << (byName ? nr : name);
    m_persAlle.ListColumns = columns;
    m_persRechte.ListColumns = columns;

    TA_Personal->SetSelectSQL(personnelSql(byName));
    // The parameter belongs to the statement, so it is set after the SQL text and before opening.
    TA_Personal->ParamByName(QStringLiteral("MaxAustritt"))->SetValue(QVariant::fromValue(maxAustritt));
    TA_Personal->Open();
    // The rights list is derived from the rows just opened, so it has to be refilled before either
    // signal goes out.
    RefillPersonalRechte();
    emit RepositoryItemChanged(QString::fromLatin1(kPersAlle));
    emit RepositoryItemChanged(QString::fromLatin1(kPersRechte));
}

// Needs TA_Personal open, as it takes both the structure and the rows from there. With the rights
// "1001=1,1002=0" only employee 1001 is copied; an employee without an entry is left out.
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

// The leading :: selects the free function; without it the method would call itself without end.
QString TZTTools::FormatSeconds(qint64 seconds) const { return ::FormatSeconds(seconds); }

QStringList TZTTools::RepositoryItemNames()
{
    return {QString::fromLatin1(kLcZeitarten), QString::fromLatin1(kPersAlle), QString::fromLatin1(kPersRechte),
            QString::fromLatin1(kMeDatum), QString::fromLatin1(kLmZeitarten)};
}

// The result points into this object: it must not outlive it, and its employee columns change when
// LoadPersonnel runs. ME_Datum and LM_Zeitarten are valid item names but have no lookup list, so
// they give nullptr as well.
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

// Falls back to the key's own text at every stage: unknown item, no columns yet (the employee
// items before the first LoadPersonnel), list closed, key not found. A negative row also covers a
// list that no longer exists, so ListSource is only dereferenced after a match.
QString TZTTools::LookupText(const QString &itemName, const QVariant &key) const
{
    const QString text = VarToStr(key);
    const TsLookupSettings *s = LookupSettings(itemName);
    if (!s || s->ListColumns.isEmpty())
        return text;
    const int row = LookupKeyRow(s->ListSource, s->KeyField, text);
    const TsField *shown = row >= 0 ? s->ListSource->FindField(s->ListColumns.first().FieldName) : nullptr;
    return shown ? s->ListSource->RecordText(row, shown->Index()) : text;
}

QPixmap TZTTools::TimeTypeGlyph(const QString &zeitart) const
{
    const int row = LookupKeyRow(TM_Zeitart, QStringLiteral("Zeitart"), zeitart);
    const TsField *grafik = row >= 0 ? TM_Zeitart->FindField(QStringLiteral("Grafik")) : nullptr;
    if (!grafik)
        return {};
    // value() returns a null pixmap for an index outside the list instead of failing.
    return IL_Zeitarten.value(TM_Zeitart->RecordValue(row, grafik->Index()).toInt());
}

bool TZTTools::ConnectEvents(TsDatabase *database)
{
    if (!database)
        database = BasisDef.DefaultDatabase();
    // The old registration is ended before the listener is given another database. The new
    // database is set even if it is not connected, in which case the result is false.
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

// Errors are swallowed because this also runs in the destructor and before each new registration.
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

// Only tables already open are reloaded; the others read current data when they are next opened.
// Names without a branch here, such as ZTAP or ZTAUSWEIS, still reach the library and the signal,
// both of which get the name as it was received. The signal comes last, after the reload and the
// library have had their turn.
void TZTTools::HandleEvent(const QString &eventName)
{
    const QString name = eventName.toUpper();
    Guarded([&] {
        if (name == QLatin1String("ZTFEIERTAG")) {
            if (TA_Feiertag->Active())
                Reopen(TA_Feiertag);
        } else if (name == QLatin1String("ZTZEITART")) {
            if (TM_Zeitart->Active()) {
                // LoadTimeTypes returns at once while the table is active, so without this Close
                // the old rows would stay.
                TM_Zeitart->Close();
                LoadTimeTypes();
            }
        } else if (name == QLatin1String("ZTTM")) {
            // Changed day models give other day starts than those kept.
            m_berechnung.ForgetTagesbeginne();
            // The kept day starts are dropped above even if this table is closed, since they do
            // not depend on it being loaded.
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
    Guarded([&] { m_berechnung.Berech_AddTableStack(eventName); });
    emit MasterDataChanged(eventName);
}
