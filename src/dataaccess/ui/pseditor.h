#pragma once
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QVariant>
#include <functional>
#include <optional>

#include "dataaccess/tsstatement.h"

// Editors with the installation's own conventions: a display statement whose answer the host
// shows behind the value, input masks by short name, a mask call on a button or key, popup hooks.
// Database and dialog work belongs to the host, asked through BasisDef.CallAction; without a
// handler the editors behave like plain Qt editors.

class QFrame;
class QKeyEvent;

// The statement handed to the host with display requests: the host prepares it once and reuses it.
class TpsStatement : public QObject, public TsStatement
{
    Q_OBJECT
public:
    explicit TpsStatement(QObject *parent = nullptr) : QObject(parent) {}
};

enum class TpsMaskKind { Standard, RegExpr, RegExprEx };

// A key as the stored screens give it: a Windows virtual-key code, plus 0x2000 for Shift, 0x4000
// for Ctrl, 0x8000 for Alt (115 is F4).
bool ShortCutMatches(int shortCut, const QKeyEvent *event);

// What the edit and popup properties share: QORMask and the display statement.
class TpsDisplayProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString QORMask READ QORMask WRITE SetQORMask)
    Q_PROPERTY(QStringList QORAnzeigeSQL READ QORAnzeigeSQL WRITE SetQORAnzeigeSQL)
    Q_PROPERTY(QStringList QORStartWert MEMBER QORStartWert)
    Q_PROPERTY(QStringList QORReturnWert MEMBER QORReturnWert)
    Q_PROPERTY(QStringList QORCheckText MEMBER QORCheckText)
    Q_PROPERTY(QString EditMask MEMBER EditMask)
    Q_PROPERTY(int MaxLength MEMBER MaxLength)
    Q_PROPERTY(bool ReadOnly MEMBER ReadOnly)
public:
    explicit TpsDisplayProperties(QObject *parent = nullptr);

    // A short name ("T5", "T8", "D10", any case) set at run time selects the extended
    // regular-expression mask; any other value is a FormatValue code for display and editing.
    QString QORMask() const { return m_qorMask; }
    void SetQORMask(const QString &mask);
    // Assigning releases the prepared display statement (and the answer kept for the last value).
    QStringList QORAnzeigeSQL() const { return m_anzeigeSql; }
    void SetQORAnzeigeSQL(const QStringList &lines);

    QStringList QORStartWert;
    QStringList QORReturnWert;
    QStringList QORCheckText;
    TpsMaskKind MaskKind = TpsMaskKind::Standard;
    QString EditMask;
    int MaxLength = 0;
    bool ReadOnly = false;

    // While a stored screen is read the short names are not applied and the display text is the
    // editor's own.
    void SetLoading(bool loading) { m_loading = loading; }
    bool Loading() const { return m_loading; }

    // The regular expression of a regular-expression mask (blanks of the extended kind ignored,
    // "/" and ":" outside brackets standing for the date and time separators); invalid for a
    // standard mask.
    QRegularExpression MaskExpression() const;

    // The text shown for a value: with the display statement, the value followed by the host's
    // answer " <...>" (asked once per value); else the value formatted by QORMask when the editor
    // has no focus; else baseText.
    QString DisplayValue(const QVariant &value, bool editFocused, const QString &baseText);
    // The value as the editor takes it for editing: formatted by QORMask when that is set.
    QVariant EditValue(const QVariant &value) const;

    TpsStatement *Statement() const { return m_statement; }

protected:
    virtual void DoDisplayValue(QVariant &displayValue, bool editFocused);

private:
    QString m_qorMask;
    QStringList m_anzeigeSql;
    bool m_loading = false;
    TpsStatement *m_statement;
    std::optional<QString> m_cachedValue;
    QString m_cachedAnswer;
};

// Properties of the single-line editor: adds the mask call and the display-value event.
class TpsEditProperties : public TpsDisplayProperties
{
    Q_OBJECT
    Q_PROPERTY(QString QORMaskenAufruf MEMBER QORMaskenAufruf)
    Q_PROPERTY(int ClickKey MEMBER ClickKey)
    Q_PROPERTY(int Buttons MEMBER Buttons)
public:
    using TpsDisplayValueEvent = std::function<void(TpsEditProperties *sender, QVariant &displayValue, bool editFocused)>;
    using ButtonClickEvent = std::function<void(QObject *editor, int buttonIndex)>;

    explicit TpsEditProperties(QObject *parent = nullptr) : TpsDisplayProperties(parent) {}

    QString QORMaskenAufruf;
    int ClickKey = 115;
    int Buttons = 0;
    TpsDisplayValueEvent OnDisplayValue;
    ButtonClickEvent OnButtonClick;

    // A button or the ClickKey: the own event, then "PSEDITOR" to the host when a mask call is set.
    void ButtonClick(QObject *editor, int buttonIndex);

protected:
    void DoDisplayValue(QVariant &displayValue, bool editFocused) override;
};

// Properties of the popup editor.
class TpsPopUpEditProperties : public TpsDisplayProperties
{
    Q_OBJECT
    Q_PROPERTY(bool QORLocate MEMBER QORLocate)
    Q_PROPERTY(QString QORGridname MEMBER QORGridname)
public:
    explicit TpsPopUpEditProperties(QObject *parent = nullptr) : TpsDisplayProperties(parent) {}

    bool QORLocate = false;
    QString QORGridname;
    QPointer<QWidget> PopupControl;  // what the popup shows

    void PopupOpening(QObject *editor);  // "INITPOPUP"
    void PopupClosed(QObject *editor);   // "CLOSEPOPUP", only with a popup control
};

// What memo and rich-text properties share: a button or the ClickKey asks the host for its text editor.
class TpsTextProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString QORMaskenAufruf MEMBER QORMaskenAufruf)
    Q_PROPERTY(QString QORStartWert MEMBER QORStartWert)
    Q_PROPERTY(QString QORReturnWert MEMBER QORReturnWert)
    Q_PROPERTY(int ClickKey MEMBER ClickKey)
    Q_PROPERTY(int Buttons MEMBER Buttons)
public:
    using ButtonClickEvent = std::function<void(QObject *editor, int buttonIndex)>;

    explicit TpsTextProperties(QObject *parent = nullptr) : QObject(parent) {}

    QString QORMaskenAufruf;
    QString QORStartWert;
    QString QORReturnWert;
    int ClickKey = 115;
    int Buttons = 0;
    ButtonClickEvent OnButtonClick;

    // The own event, then "ShowTextEditor" to the host.
    void ButtonClick(QObject *editor, int buttonIndex);
};

class TpsMemoProperties : public TpsTextProperties
{
    Q_OBJECT
public:
    using TpsTextProperties::TpsTextProperties;
};

class TpsRicheditProperties : public TpsTextProperties
{
    Q_OBJECT
public:
    using TpsTextProperties::TpsTextProperties;
};

// The single-line editor: shows the display value while it has no focus and the edit value
// while it has; Enter or Down moves to the next control, Up to the previous one; the ClickKey
// clicks button 0. Uses its own properties unless given shared ones (a grid column's).
class TpsCustomEditor : public QLineEdit
{
    Q_OBJECT
public:
    explicit TpsCustomEditor(QWidget *parent = nullptr, TpsEditProperties *properties = nullptr);

    TpsEditProperties *Properties() const { return m_properties; }
    void ApplyProperties();  // after changing mask, buttons, length or read-only

    QVariant EditValue() const { return m_value; }
    void SetEditValue(const QVariant &value);
    void ClickButton(int index) { m_properties->ButtonClick(this, index); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void ShowValue();

    TpsEditProperties *m_properties;
    QVariant m_value;
    QList<QAction *> m_buttons;
};

// The popup editor: a line with a button that opens PopupControl below it.
class TpsPopupEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TpsPopupEdit(QWidget *parent = nullptr, TpsPopUpEditProperties *properties = nullptr);
    ~TpsPopupEdit() override;

    TpsPopUpEditProperties *Properties() const { return m_properties; }
    QVariant EditValue() const { return m_value; }
    void SetEditValue(const QVariant &value);

    void ShowPopup();
    void ClosePopup();
    bool PopupVisible() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowValue();

    TpsPopUpEditProperties *m_properties;
    QVariant m_value;
    QFrame *m_popup = nullptr;
};

// Multi-line plain and rich text editors whose ClickKey asks the host for its text editor.
class TpsMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TpsMemo(QWidget *parent = nullptr, TpsMemoProperties *properties = nullptr);
    TpsMemoProperties *Properties() const { return m_properties; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TpsMemoProperties *m_properties;
};

class TpsRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TpsRichEdit(QWidget *parent = nullptr, TpsRicheditProperties *properties = nullptr);
    TpsRicheditProperties *Properties() const { return m_properties; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TpsRicheditProperties *m_properties;
};

// A grid column with edit properties: cells show the display value, edit in a TpsCustomEditor.
class TpsEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TpsEditDelegate(TpsEditProperties *properties, QObject *parent = nullptr);

    TpsEditProperties *Properties() const { return m_properties; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    // Cells show the display value of the stored value (of a TsDataSetModel: its ValueRole).
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    TpsEditProperties *m_properties;
};

// The editor kinds stored screens may name, each with a factory for its properties. Filled with
// "psPopUp|QOR", "psRichedit|QOR", "psMemo|QOR", "psEdit|QOR" at program start and emptied at
// its end.
class TpsEditorRegistry
{
public:
    using Factory = std::function<QObject *(QObject *parent)>;
    void Register(const QString &description, Factory factory);
    void Unregister(const QString &description);
    QStringList Descriptions() const;  // in order of registration
    QObject *CreateProperties(const QString &description, QObject *parent = nullptr) const;  // nullptr when unknown

private:
    std::vector<std::pair<QString, Factory>> m_entries;
};

TpsEditorRegistry &PsEditorRegistry();
void RegisterPsEditors();
void UnregisterPsEditors();
