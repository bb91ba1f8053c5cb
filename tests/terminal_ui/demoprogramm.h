#pragma once
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "foundation/win1252.h"

// The program and its library copied into dir, beside a fresh embedded demo database and settings
// naming it, as the run command makes them.
inline void InstallDemoProgram(const QTemporaryDir &dir)
{
    const QString bin = QStringLiteral(STECH_BINARY_DIR "/bin/");
    ASSERT_TRUE(QFile::copy(bin + "stechkonsole", dir.filePath("stechkonsole")));
    ASSERT_TRUE(QFile::copy(bin + "ZTBerechnung.so", dir.filePath("ZTBerechnung.so")));
    QProcess ztdb;
    ztdb.start(bin + "ztdb", {"create", dir.filePath("demo.fdb"), "--demo"});
    ASSERT_TRUE(ztdb.waitForFinished(120000));
    ASSERT_EQ(ztdb.exitCode(), 0) << ztdb.readAllStandardError().toStdString();
    QFile config(dir.filePath("Stechkonsole.zs"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(ToWin1252("[Database]\r\nDatabaseName=" + dir.filePath("demo.fdb") + "\r\nZTSERVICE=0\r\n"));
}
