#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include "tdatetime.h"

class TsDatabase;  // the data access layer's connection; the foundation only holds the pointer

// Named requests the data access layer and the tools pass to the application, if it installs a
// handler. Parameter order as the handler receives them: result is filled by reference.
using TActionHandler = std::function<void(QObject *sender, const QString &name, int mode, QString &result,
                                          const QString &s1, const QString &s2, const QString &s3,
                                          const QString &s4, const QString &s5, QObject *obj, int i1, int i2)>;

// The program definitions: program variables, named settings lists, the default database and the
// action handler. One instance per process, `BasisDef`.
class TBasisDef
{
public:
    TBasisDef();
    ~TBasisDef();
    TBasisDef(const TBasisDef &) = delete;
    TBasisDef &operator=(const TBasisDef &) = delete;

    QString GetVar(const QString &name) const;
    void SetVar(const QString &name, const QString &value);  // empty value removes the variable
    void SetVarInt(const QString &name, qint64 value);
    bool GetVarBool(const QString &name) const;              // false only for "" and "0"
    void SetVarDate(const QString &name, TDateTime value);

    QStringList &GetList(const QString &name);  // created empty on first request, owned here
    QString ReadSetting(const QString &listName, const QString &section, const QString &key);
    void WriteSetting(const QString &listName, const QString &section, const QString &key, const QString &value);

    QString CallAction(QObject *sender, const QString &name, int mode = 1, const QString &s1 = {},
                       const QString &s2 = {}, const QString &s3 = {}, const QString &s4 = {},
                       const QString &s5 = {}, QObject *obj = nullptr, int i1 = 0, int i2 = 0);

    TActionHandler OnAction;  // none in this program: every request then yields empty text

    TsDatabase *DefaultDatabase() const { return m_defaultDatabase; }
    void SetDefaultDatabase(TsDatabase *db) { m_defaultDatabase = db; }

    QStringList VariableNames() const;  // for diagnostics and tests

    // Recomputes the start-up variables (program name, path, host names); the constructor calls it.
    void InitStartupVariables();

private:
    struct Variable {
        QString name;
        QString value;
    };
    std::vector<Variable> m_vars;  // insertion order kept, names unique without case
    std::vector<std::pair<QString, std::unique_ptr<QStringList>>> m_lists;
    TsDatabase *m_defaultDatabase = nullptr;
};

// The process-wide instance, created on first use (after the format settings are installed).
// `BasisDef` refers to it from static initialisation on; code that runs in static initialisers
// itself calls BasisDefInstance().
TBasisDef &BasisDefInstance();
extern TBasisDef &BasisDef;

// INI-style texts. Brackets: two characters, the section header's opening and closing
// character; any other length means "[]".
void GetSection(const QStringList &source, QStringList &dest, const QString &section, const QString &brackets = {});
QString ReadIniValue(const QString &text, const QString &section, const QString &key, const QString &brackets = {});
QString WriteIniValue(const QString &text, const QString &section, const QString &key, const QString &value,
                      const QString &brackets = {});
QString GetTextValue(const QString &text, const QString &name);

// Lines of a text as the platform's string list reads them: CR LF, LF or CR end a line; a final
// line break adds no empty line.
QStringList TextToLines(const QString &text);
QString LinesToText(const QStringList &lines);  // each line followed by CR LF
