// What the programs write reaches only whom it is meant for: the booking log is its user's and
// never followed through a link, and no field of the payroll file is run by a spreadsheet.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "timedata/buchungsversand.h"
#include "timedata/lohnexport.h"

namespace {

TEST(PayrollFile, NoFieldIsTakenForAFormula)
{
    const struct {
        const char *name;
        const char *field;  // as the file holds it
    } cases[] = {
        {"=1+1", "'=1+1"},
        {" =1+1", "' =1+1"},
        {"  -5", "'  -5"},
        {"+49 30", "'+49 30"},
        {"@SUMME(A1)", "'@SUMME(A1)"},
        {"\t=HYPERLINK(1)", "'\t=HYPERLINK(1)"},
        {"\tKrüger", "'\tKrüger"},
        {"\rKrüger", "\"'\rKrüger\""},
        {" \r\n@x", "\"' \r\n@x\""},
        {"Krüger, Gerd", "Krüger, Gerd"},
        {"a=b", "a=b"},
        {"Mann-Weber", "Mann-Weber"},
    };
    QList<TLohnPerson> personen;
    QList<TMonatsblatt> blaetter;
    for (const auto &c : cases) {
        TLohnPerson p;
        p.PersonalNr = 1000 + int(personen.size());
        p.Name = QString::fromUtf8(c.name);
        personen.append(p);
        blaetter.append(TMonatsblatt());
    }
    const QString csv = QString::fromUtf8(LohnexportCsv(personen, blaetter));
    for (int i = 0; i < personen.size(); ++i) {
        const QString line = QStringLiteral("\r\n%1;%2;").arg(personen[i].PersonalNr).arg(QString::fromUtf8(cases[i].field));
        EXPECT_TRUE(csv.contains(line)) << cases[i].name;
    }
}

TEST(BookingLog, ForItsUserAloneAndNeverThroughALink)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("Stechkonsol.log");
    ASSERT_TRUE(TZTBuchungsversand::Protokollieren(log, "TYP=Kommt|Personalnr=1007"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Someone put a link where the log goes: nothing is written through it.
    const QString target = dir.filePath("fremd.txt");
    QFile(target).open(QIODevice::WriteOnly);
    const QString linked = dir.filePath("verlinkt.log");
    ASSERT_TRUE(QFile::link(target, linked));
    EXPECT_FALSE(TZTBuchungsversand::Protokollieren(linked, "TYP=Kommt|Personalnr=1007"));
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), QByteArray());
}

} // namespace
