#include "recordbinding.h"

#include <QScopeGuard>

#include "dataaccess/dataset.h"

TRecordBinding::TRecordBinding(const TsDataSet &dataSet, Writer writer, QObject *parent)
    : QObject(parent), m_dataSet(dataSet), m_writer(std::move(writer))
{
}

void TRecordBinding::BindShown(QWidget *editor, const char *property, const QString &field, ToEditor toEditor)
{
    m_bindings.append(Binding{editor, QByteArray(property), field, std::move(toEditor), {}});
}

bool TRecordBinding::HasRecord() const
{
    return m_dataSet.Active() && (!m_dataSet.IsEmpty() || m_dataSet.IsEditing());
}

void TRecordBinding::Show()
{
    m_showing = true;
    auto done = qScopeGuard([this] { m_showing = false; });
    const bool has = HasRecord();
    for (qsizetype i = 0; i < m_bindings.size(); ++i) {
        const Binding &b = m_bindings[i];
        // The editor being written from holds what the person typed; showing the record half
        // way through the write (the edit is opened before the value is set) would reset it.
        if (!b.editor || i == m_writing)
            continue;
        const TsField *f = has ? m_dataSet.FindField(b.field) : nullptr;
        const QVariant value = b.toEditor ? b.toEditor(f, has) : QVariant(f ? f->AsString() : QString());
        // Only a changed value is set: setting moves the cursor of a text the person is typing.
        if (b.editor->property(b.property.constData()) != value)
            b.editor->setProperty(b.property.constData(), value);
    }
}

void TRecordBinding::Write(qsizetype index)
{
    if (m_showing)
        return;
    const Binding &b = m_bindings[index];
    if (!b.editor)
        return;
    const QVariant value = b.editor->property(b.property.constData());
    const QString field = b.field;
    {
        m_writing = index;
        auto done = qScopeGuard([this] { m_writing = -1; });
        m_writer(field, b.fromEditor ? b.fromEditor(value) : value);
    }
    Show();  // what the record took, the refused value included
}
