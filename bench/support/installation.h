#pragma once
// A fresh test installation (schema only) for a benchmark, embedded or on the loopback server
// (STECH_FB_PORT, STECH_SERVER_DBDIR; ISC_USER/ISC_PASSWORD), dropped again at the end.
#include <QString>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <memory>

#include "dataaccess/fberror.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"

struct BenchInstallation {
    QTemporaryDir dir;  // the embedded file and whatever else the bench keeps beside it
    QString name;
    std::unique_ptr<TsDatabase> db;
};

inline void BenchExec(TsDatabase &db, const QString &sql)
{
    TsStatement q(&db, db.DefaultUpdateTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(sql);
    q.ExecQuery();
    db.DefaultUpdateTransaction()->Commit();
}

inline std::unique_ptr<BenchInstallation> NewBenchInstallation(bool server)
{
    auto inst = std::make_unique<BenchInstallation>();
    const QString file = QStringLiteral("stech-bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb";
    inst->name = server ? (QStringLiteral("127.0.0.1/") + qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")) +
                           u':') + qEnvironmentVariable("STECH_SERVER_DBDIR", "/tmp") + u'/' + file
                        : inst->dir.filePath(file);
    inst->db = std::make_unique<TsDatabase>();
    inst->db->SetDatabaseName(inst->name);
    inst->db->CreateDatabase();
    TsSqlScript::RunFiles(*inst->db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), false));
    return inst;
}

inline void DropBenchInstallation(BenchInstallation &inst)
{
    try {
        inst.db->DropDatabase();
    } catch (const EFBError &e) {
        std::fprintf(stderr, "bench database not dropped: %s\n", e.what());
    }
}
