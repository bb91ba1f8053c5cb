/*
 * Sets up the shared styles, translates date patterns for Qt's editors and runs the look-ups for
 * postal codes and categories. The constructor registers the module for sTool, sets the default
 * locale and fills the styles before copying them. Both look-ups follow one path: the editor's
 * value goes out through BasisDef.CallAction, and a text that comes back is written to the
 * dataset's fields and to the editor. An empty answer changes nothing.
 */
#include "tstool.h"

#include <QLocale>

#include "dataaccess/dataset.h"
#include "foundation/basisdef.h"
#include "foundation/formatsettings.h"

namespace {

// Set by the first instance and not owned here; it returns to nullptr when that instance is
// destroyed.
TsTool *g_tool = nullptr;

TsStyle style(const QString &name, const QColor &color, const QColor &text = {}, bool bold = false,
              bool fixed = false)
{
    return TsStyle{name, color, text, bold, fixed};
}

// A null dataset or a missing field reads as empty text, so callers need not check first.
QString fieldText(TsDataSet *dataSet, const char *name)
{
    const TsField *f = dataSet ? dataSet->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString() : QString();
}

// The dataset must not be null and the field must exist: callers check both beforehand. The change
// stays in the record being edited; nothing is posted here.
void setField(TsDataSet *dataSet, const char *name, const QString &value)
{
    if (!dataSet->IsEditing())
        dataSet->Edit();
    dataSet->FieldByName(QLatin1String(name))->SetAsString(value);
}

} // namespace

TsTool::TsTool(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("sTool"));
    // A second instance does not displace the first, and its destructor leaves the pointer alone.
    if (!g_tool)
        g_tool = this;

    // Qt's own editors show German day and month names; their patterns come from
    // EditorDateFormat and friends.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    // The styles must exist before the copy is filled. After that the two sets are separate: a
    // change to AL_Styles does not reach AL_Copy.
    CreateStyles();
    AL_Copy.Clear();
    for (const TsStyle &s : AL_Styles.Styles)
        AL_Copy.Styles.append(s);
    AL_Copy.StyleSheets = AL_Styles.StyleSheets;
}

TsTool::~TsTool()
{
    if (g_tool == this)
        g_tool = nullptr;
}

TsTool *sTool() { return g_tool; }

void TsTool::CreateStyles()
{
    const QColor white(255, 255, 255), black(0, 0, 0);
    AL_Styles.Clear();
    // An invalid QColor() leaves that colour to the view: stPreview sets just the text colour,
    // stBold just the weight.
    AL_Styles.Styles = {
        style("stFixed", QColor(240, 240, 240)),
        style("stRejected", QColor(255, 192, 192)),
        style("stNew", QColor(192, 255, 192)),
        style("stPostponed", QColor(255, 224, 176)),
        style("stPreview", QColor(), QColor(0, 0, 255)),
        style("stLightYellow", QColor(255, 255, 225)),
        style("stSelected", QColor(0, 120, 215), white),
        style("stLightBlue", QColor(224, 240, 255)),
        style("stGold", QColor(255, 215, 0)),
        style("stBlue", QColor(0, 0, 255), white),
        style("ST_Focus", QColor(255, 240, 192), black),
        style("ST_Samstag", QColor(192, 192, 192)),
        style("ST_Sonntag", QColor(128, 128, 128)),
        style("ST_Werktag", white),
        style("ST_Feiertag", TColorToQColor(16047870)),
        style("ST_ERROR", QColor(255, 96, 96), white),
        style("ST_SPERRE", QColor(224, 224, 224), QColor(128, 128, 128)),
        style("ST_KORREKTUR", QColor(255, 255, 128)),
        style("ST_FixFont", QColor(), QColor(), false, true),
        style("stBold", QColor(), QColor(), true),
    };
    // The sheet names its styles as text, so renaming stSelected or stLightYellow above means
    // changing them here too.
    AL_Styles.StyleSheets = {
        TsGridStyleSheet{QStringLiteral("CurrentStyles"), QStringLiteral("stSelected"),
                         QStringLiteral("stLightYellow"), QStringLiteral("stLightYellow")},
    };
}

QIcon TsTool::Image(int index) const
{
    // While IL_Image is still empty, any index gives a null icon.
    return index >= 0 && index < IL_Image.size() ? IL_Image.at(index) : QIcon();
}

QString TsTool::ToQtDateTimeFormat(const QString &pattern)
{
    QString out;
    out.reserve(pattern.size());
    // Each character is translated once, on its own. Replacing through the whole text in steps
    // could turn n into m and then, wrongly, into the month's M.
    for (QChar c : pattern) {
        // Upper and lower case are read alike, so "DD.MM.YYYY" and "dd.mm.yyyy" both give
        // "dd.MM.yyyy". Separators pass through unchanged.
        switch (c.toLower().unicode()) {
        case 'm':
            out += u'M';  // month
            break;
        case 'n':
            out += u'm';  // minute
            break;
        case 'h':
            out += u'H';  // 24-hour clock
            break;
        case 'y':
            out += u'y';
            break;
        case 'd':
            out += u'd';
            break;
        case 's':
            out += u's';
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString TsTool::EditorDateFormat() { return ToQtDateTimeFormat(FormatSettings().ShortDateFormat); }
QString TsTool::EditorTimeFormat() { return ToQtDateTimeFormat(FormatSettings().LongTimeFormat); }
QString TsTool::EditorDateTimeFormat()
{
    return EditorDateFormat() + u' ' + EditorTimeFormat();
}

void TsTool::ED_PLZButtonClick(TsDataSet *dataSet, QString &editValue)
{
    // All three fields must be there; if one is missing, just the postal code goes out and the
    // dataset is left alone.
    const bool hasFields = dataSet && dataSet->FindField(QStringLiteral("Plz")) &&
                           dataSet->FindField(QStringLiteral("Ort")) && dataSet->FindField(QStringLiteral("Strasse"));
    QStringList lines{QStringLiteral("Plz=") + editValue};
    if (hasFields) {
        lines << QStringLiteral("Ort=") + fieldText(dataSet, "Ort");
        lines << QStringLiteral("strasse=") + fieldText(dataSet, "Strasse");
    }
    // The prefix comes before the joined lines, so the text sent begins with "Start=Plz=" and the
    // editor's value.
    const QString result = BasisDef.CallAction(nullptr, QStringLiteral("Postleitzahlen"), 1,
                                               QStringLiteral("Start=") + LinesToText(lines));
    if (result.isEmpty())
        return;
    const QString plz = GetTextValue(result, QStringLiteral("Plz"));
    // The dataset may have the fields and still be closed; then the editor alone takes the result.
    if (hasFields && dataSet->Active()) {
        setField(dataSet, "Plz", plz);
        setField(dataSet, "Ort", GetTextValue(result, QStringLiteral("Ort")));
        const QString strasse = GetTextValue(result, QStringLiteral("Strasse"));
        // Postal code and town are overwritten, but a street already in the record is kept, and an
        // empty answer does not start a change.
        if (fieldText(dataSet, "Strasse").isEmpty() && !strasse.isEmpty())
            setField(dataSet, "Strasse", strasse);
    }
    editValue = plz;
}

void TsTool::CategoryLookup(TsDataSet *dataSet, QString &editValue)
{
    const QString answer = BasisDef.CallAction(this, QStringLiteral("TKategorie"), 1, editValue);
    // No answer means nothing was chosen (always so without a handler): the value stays.
    if (answer.isEmpty() || answer == editValue)
        return;
    if (dataSet && dataSet->Active() && dataSet->FindField(QStringLiteral("Kategorie")))
        setField(dataSet, "Kategorie", answer);
    // The editor shows it either way, so that it does not write the old value back.
    editValue = answer;
}

void TsTool::ED_KategienButtonClick(TsDataSet *dataSet, QString &editValue) { CategoryLookup(dataSet, editValue); }
void TsTool::ED_KategiePopup(TsDataSet *dataSet, QString &editValue) { CategoryLookup(dataSet, editValue); }
