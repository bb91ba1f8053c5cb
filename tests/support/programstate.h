#pragma once
#include <QByteArray>
#include <QDir>
#include <QString>
#include <utility>
#include <vector>

#include "foundation/basisdef.h"
#include "foundation/textutils.h"

// What the program keeps process-wide and a test changes on the way (program variables, the
// default database, the scrambling key, the current directory, the user's data directory): taken
// when a fixture is built and put back when it goes, so that a fixture resets nothing by hand.
class TProgramState
{
public:
    TProgramState()
        : m_database(BasisDef.DefaultDatabase()), m_scrambleKey(ScrambleKey()),
          m_currentDir(QDir::currentPath()), m_dataHome(qgetenv("XDG_DATA_HOME"))
    {
        for (const QString &name : BasisDef.VariableNames())
            m_vars.emplace_back(name, BasisDef.GetVar(name));
    }

    ~TProgramState()
    {
        for (const QString &name : BasisDef.VariableNames())
            BasisDef.SetVar(name, {});
        for (const auto &[name, value] : m_vars)
            BasisDef.SetVar(name, value);
        BasisDef.SetDefaultDatabase(m_database);
        SetScrambleKey(m_scrambleKey);
        QDir::setCurrent(m_currentDir);
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
    }

    TProgramState(const TProgramState &) = delete;
    TProgramState &operator=(const TProgramState &) = delete;

private:
    std::vector<std::pair<QString, QString>> m_vars;
    TsDatabase *m_database;
    int m_scrambleKey;
    QString m_currentDir;
    QByteArray m_dataHome;
};
