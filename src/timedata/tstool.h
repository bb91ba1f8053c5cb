#pragma once
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include "timedata/tsstyle.h"

class TsDataSet;

// The common tools data module: the image list the leave request window uses, the shared colour
// styles with their working copy, and the look-ups for postal codes and categories that ask the
// application (CallAction) for a look-up window. Without an action handler those do nothing.
class TsTool : public QObject
{
    Q_OBJECT
public:
    // Positions in IL_Image.
    enum ImageIndex {
        iiNeu,
        iiLoeschen,
        iiSpeichern,
        iiAbbrechen,
        iiAktualisieren,
        iiGenehmigen,
        iiAblehnen,
        iiZurueck,
        iiAbgeben,
        iiInfo,
        iiWarnung,
        iiFehler,
        iiCount
    };

    explicit TsTool(QObject *parent = nullptr);
    ~TsTool() override;

    QList<QIcon> IL_Image;  // empty until a widget program loads the style's icons (LoadStandardImages)
    TsStyleRepository AL_Styles;
    TsStyleRepository AL_Copy;

    QIcon Image(int index) const;  // a null icon outside the list

    // Date and time patterns of the program's format settings in Qt's notation, for Qt's own
    // date and time editors.
    static QString EditorDateFormat();
    static QString EditorTimeFormat();
    static QString EditorDateTimeFormat();
    static QString ToQtDateTimeFormat(const QString &pattern);  // "dd.mm.yyyy hh:nn:ss" -> "dd.MM.yyyy HH:mm:ss"

    // The postal code button of ED_PLZ on an editor bound to dataSet (may be null): asks for
    // "Postleitzahlen" with the editor's value, and the dataset's Ort and Strasse when it has
    // them; takes over what came back. editValue is the editor's value, changed when a result came.
    void ED_PLZButtonClick(TsDataSet *dataSet, QString &editValue);
    // The category look-up of ED_Kategien (button) and ED_Kategie (pop-up): asks for "TKategorie";
    // a different answer goes into the dataset's field Kategorie when it has one, else the editor.
    void ED_KategienButtonClick(TsDataSet *dataSet, QString &editValue);
    void ED_KategiePopup(TsDataSet *dataSet, QString &editValue);

private:
    void CreateStyles();
    void CategoryLookup(TsDataSet *dataSet, QString &editValue);
};

// The program's one common tools module (nullptr before it is created).
TsTool *sTool();
