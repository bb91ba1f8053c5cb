#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

class TsDataSet;
class TsField;

// Binds editors to the fields of a dataset's current record. Show() puts every field into its
// editor's property; what the person changes in an editor goes to the writer, which decides
// whether the record takes it. A value being shown is never written back.
class TRecordBinding : public QObject
{
    Q_OBJECT
public:
    using Writer = std::function<void(const QString &field, const QVariant &value)>;
    // The editor's value for the field; field is nullptr when the record lacks it or there is no
    // record. Default: the field's text, empty without one.
    using ToEditor = std::function<QVariant(const TsField *field, bool hasRecord)>;
    // The field's value for the editor's; default: the editor's value as it is.
    using FromEditor = std::function<QVariant(const QVariant &editorValue)>;

    TRecordBinding(const TsDataSet &dataSet, Writer writer, QObject *parent = nullptr);

    // Shows the field in the editor, read only.
    void BindShown(QWidget *editor, const char *property, const QString &field, ToEditor toEditor = {});
    // Shows the field in the editor; the editor's signal changed writes the editor's value.
    template <class Editor, class Signal>
    void Bind(Editor *editor, const char *property, const QString &field, Signal changed, ToEditor toEditor = {},
              FromEditor fromEditor = {})
    {
        BindShown(editor, property, field, std::move(toEditor));
        m_bindings.last().fromEditor = std::move(fromEditor);
        const qsizetype index = m_bindings.size() - 1;
        connect(editor, changed, this, [this, index] { Write(index); });
    }

    // The dataset is open on a record, or a new one is being inserted.
    bool HasRecord() const;
    void Show();

private:
    struct Binding {
        QPointer<QWidget> editor;
        QByteArray property;
        QString field;
        ToEditor toEditor;
        FromEditor fromEditor;
    };
    void Write(qsizetype index);

    const TsDataSet &m_dataSet;
    Writer m_writer;
    QList<Binding> m_bindings;
    bool m_showing = false;
    qsizetype m_writing = -1;  // the binding whose editor is being written from
};
