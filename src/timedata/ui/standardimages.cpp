/*
 * Rebuilds a tool module's image list from the application style's standard icons, so that images
 * can be fetched by their position.
 */
#include "standardimages.h"

#include <QApplication>
#include <QStyle>

#include "timedata/tstool.h"

void LoadStandardImages(TsTool &tool)
{
    const QStyle *st = QApplication::style();
    tool.IL_Image.clear();
    // Entry i becomes image i, so this order must stay in step with the index constants of TsTool.
    const QStyle::StandardPixmap pixmaps[TsTool::iiCount] = {
        QStyle::SP_FileIcon,           // iiNeu
        QStyle::SP_TrashIcon,          // iiLoeschen
        QStyle::SP_DialogSaveButton,   // iiSpeichern
        QStyle::SP_DialogCancelButton, // iiAbbrechen
        QStyle::SP_BrowserReload,      // iiAktualisieren
        QStyle::SP_DialogApplyButton,  // iiGenehmigen
        QStyle::SP_DialogNoButton,     // iiAblehnen
        QStyle::SP_ArrowBack,          // iiZurueck
        QStyle::SP_ArrowForward,       // iiAbgeben
        QStyle::SP_MessageBoxInformation,
        QStyle::SP_MessageBoxWarning,
        QStyle::SP_MessageBoxCritical,
    };
    // Without a style, empty icons are appended, so the list still has iiCount entries.
    for (QStyle::StandardPixmap p : pixmaps)
        tool.IL_Image.append(st ? st->standardIcon(p) : QIcon());
}
