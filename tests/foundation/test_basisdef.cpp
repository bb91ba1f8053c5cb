/*
 * Checks a store of named text variables, lists holding INI-style sections, a callback hook,
 * remote host detection, INI text editing and Windows-1252 conversion, mostly by comparing
 * complete results. Tests of the store build their own TBasisDef, so they need no variables left
 * behind by another test. Names, sections and keys are matched without regard to case. A missing
 * entry reads as empty text, so where absence matters the stored names are checked too.
 */
#include <gtest/gtest.h>
#include <QRegularExpression>

#include "foundation/basisdef.h"
#include "foundation/hostinfo.h"
#include "foundation/win1252.h"

namespace {

const QString CRLF = QStringLiteral("\r\n");

TEST(BasisDefVariables, NamesIgnoreCaseAndEmptyRemoves)
{
    TBasisDef def;
    def.SetVar("RechnerName", "X");
    EXPECT_EQ(def.GetVar("rechnername"), "X");
    def.SetVar("RECHNERNAME", "Y");
    EXPECT_EQ(def.GetVar("RechnerName"), "Y");
    // Counts entries in any spelling. If the second SetVar had added RECHNERNAME beside
    // RechnerName, the size would be 2.
    EXPECT_EQ(def.VariableNames().filter(QRegularExpression("^rechnername$", QRegularExpression::CaseInsensitiveOption)).size(), 1);

    def.SetVar("Flag", "1");
    def.SetVar("flag", "");
    EXPECT_EQ(def.GetVar("Flag"), "");
    // GetVar gives empty text for an absent name as well as for an empty value, so only the name
    // list proves that the entry is gone.
    EXPECT_FALSE(def.VariableNames().contains("Flag", Qt::CaseInsensitive));
    EXPECT_FALSE(def.GetVarBool("Flag"));
}

TEST(BasisDefVariables, GetVarBoolIsFalseOnlyForEmptyAndZero)
{
    struct Row { const char *value; bool expected; };
    // The value is compared as text, not read as a number or trimmed: "00" and a single blank are
    // both true, and so is "N".
    const Row rows[] = {{"", false}, {"0", false}, {"1", true}, {"00", true}, {" ", true}, {"N", true}};
    TBasisDef def;
    for (const Row &r : rows) {
        def.SetVar("B", r.value);
        EXPECT_EQ(def.GetVarBool("B"), r.expected) << '"' << r.value << '"';
    }
}

TEST(BasisDefVariables, IntAndDateAreStoredAsText)
{
    TBasisDef def;
    def.SetVarInt("PersonalNr", -42);
    EXPECT_EQ(def.GetVar("PERSONALNR"), "-42");
    // The time is written only when there is one: 08:05 gives "15.03.2024 08:05:00", while
    // midnight on the same day gives just "15.03.2024".
    def.SetVarDate("STARTDATUM", EncodeDate(2024, 3, 15) + EncodeTime(8, 5, 0));
    EXPECT_EQ(def.GetVar("startdatum"), "15.03.2024 08:05:00");
    def.SetVarDate("STARTDATUM", EncodeDate(2024, 3, 15));
    EXPECT_EQ(def.GetVar("startdatum"), "15.03.2024");
}

TEST(BasisDefVariables, StartupVariables)
{
    TBasisDef def;
    // The values depend on the machine and the test binary, so this test checks relations between
    // variables instead of fixed texts.
    EXPECT_EQ(def.GetVar("ProgName"), def.GetVar("ProgName").toUpper());
    EXPECT_FALSE(def.GetVar("ProgName").isEmpty());
    EXPECT_TRUE(def.GetVar("ExePath").endsWith('/'));
    EXPECT_EQ(def.GetVar("RechnerName"), ComputerName());
    const QString terminal = def.GetVar("TerminalName");
    // With a terminal "kasse" and a computer "pc1" the expected name is "kasse@pc1"; without a
    // terminal it is "pc1" alone.
    EXPECT_EQ(def.GetVar("ClientName"),
              terminal.isEmpty() ? def.GetVar("RechnerName") : terminal + "@" + def.GetVar("RechnerName"));
}

TEST(HostInfo, RemoteClientName)
{
    struct Row { const char *display, *sshClient, *sshConnection, *expected; };
    // A display without a remote host gives empty text. A real host loses its display and screen
    // number, so "kasse-3:0.0" becomes "kasse-3". "localhost" does not count as a remote host;
    // there the first word of the SSH client text is the answer. The SSH connection text serves
    // when the client text is empty.
    const Row rows[] = {
        {":0", "", "", ""},
        {"unix:0", "", "", ""},
        {"kasse-3:0.0", "", "", "kasse-3"},
        {"localhost:10.0", "10.1.2.3 50000 22", "", "10.1.2.3"},
        {"", "", "192.168.1.9 4711 192.168.1.1 22", "192.168.1.9"},
        {"", "", "", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(RemoteClientFromEnvironment(r.display, r.sshClient, r.sshConnection), r.expected) << r.display;
}

TEST(BasisDefLists, SameListTwiceAndSettings)
{
    TBasisDef def;
    QStringList &a = def.GetList("Bediener");
    QStringList &b = def.GetList("BEDIENER");
    // Comparing addresses shows that both spellings reach one list object, not two equal copies.
    // The reference a is read again after WriteSetting, so it must still refer to the stored list.
    EXPECT_EQ(&a, &b);
    def.WriteSetting("Bediener", "Zeiterfassung", "ANZEIGE", "1");
    EXPECT_EQ(def.ReadSetting("bediener", "ZEITERFASSUNG", "anzeige"), "1");
    // The first write to the empty list also adds the section header. Header and key keep the
    // spelling they were written with, although the read above used another one.
    EXPECT_EQ(a, QStringList({"[Zeiterfassung]", "ANZEIGE=1"}));
    def.WriteSetting("Bediener", "Zeiterfassung", "", "2");  // no key: nothing
    EXPECT_EQ(a.size(), 2);
}

TEST(BasisDefAction, WithoutHandlerEmptyWithHandlerItsResult)
{
    TBasisDef def;
    EXPECT_EQ(def.CallAction(nullptr, "GetFormRecht", 1, "x"), "");
    QString seenName, seenS5;
    // The handler returns its answer through the result reference. The two locals are captured by
    // reference, so they have to outlive the call below.
    def.OnAction = [&](QObject *, const QString &name, int, QString &result, const QString &, const QString &,
                       const QString &, const QString &, const QString &s5, QObject *, int, int) {
        seenName = name;
        seenS5 = s5;
        result = "3";
    };
    // The four empty arguments fill the text parameters ahead of s5, so the last text must arrive
    // there and not in an earlier position.
    EXPECT_EQ(def.CallAction(nullptr, "TReorg", 1, {}, {}, {}, {}, "NoCloseAllForms"), "3");
    EXPECT_EQ(seenName, "TReorg");
    EXPECT_EQ(seenS5, "NoCloseAllForms");
}

TEST(IniText, ReadIniValue)
{
    // K1 stands in both sections, and K2 only in [B], so a search that ran past the next header
    // would return a wrong value for section A.
    const QString text = "[A]\r\nK1=a\r\n KEY = 1\r\n[B]\r\nK2=b\r\nK1=later\r\n";
    struct Row { const char *section, *key, *expected; };
    const Row rows[] = {
        {"A", "K1", "a"},
        {"a", "k1", "a"},
        {"A", "K2", ""},        // only in a later section
        {"B", "K1", "later"},
        {"A", "KEY", ""},       // blanks around "=" belong to key and value
        {"A", "KEY ", " 1"},
        {"C", "K1", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ReadIniValue(text, r.section, r.key), r.expected) << r.section << "/" << r.key;
    // The last argument supplies the opening and closing header characters. Both calls also show
    // that a bare line feed ends a line.
    EXPECT_EQ(ReadIniValue("<S>\nX=1\n", "S", "X", "<>"), "1");
    EXPECT_EQ(ReadIniValue("[S]\nX=1\n", "S", "X", "<"), "1");  // wrong length: "[]"
}

TEST(IniText, WriteIniValueInsertionRules)
{
    struct Row { const char *name; QString text, section, key, value, expected; };
    // A blank value removes an existing key and adds none, yet an absent section still gets its
    // header. The result ends in CRLF even if the input did not. A new section is set off by one
    // empty line unless the text was empty. A new key goes behind the last filled line of its
    // section, so the empty lines before the next header stay where they were.
    const Row rows[] = {
        {"empty text", "", "S", "K", "1", "[S]" + CRLF + "K=1" + CRLF},
        {"absent section", "[A]\r\nX=1", "S", "K", "1", "[A]\r\nX=1\r\n\r\n[S]\r\nK=1\r\n"},
        {"absent section, blank value", "[A]\r\nX=1", "S", "K", " ", "[A]\r\nX=1\r\n\r\n[S]\r\n"},
        {"absent key, blank value", "[S]\r\nX=1", "S", "K", "", "[S]\r\nX=1\r\n"},
        {"replace", "[S]\r\nK=1\r\nY=2", "s", "k", "7", "[S]\r\nk=7\r\nY=2\r\n"},
        {"same value keeps line", "[S]\r\n  K=1  \r\n", "S", "K", "1", "[S]\r\n  K=1  \r\n"},
        {"blank deletes", "[S]\r\nK=1\r\nY=2", "S", "K", "", "[S]\r\nY=2\r\n"},
        {"before next header, after last key", "[S]\r\nX=1\r\n\r\n\r\n[T]\r\nZ=3", "S", "K", "1",
         "[S]\r\nX=1\r\nK=1\r\n\r\n\r\n[T]\r\nZ=3\r\n"},
        {"last section ending in blanks", "[S]\r\nX=1\r\n\r\n\r\n", "S", "K", "1",
         "[S]\r\nX=1\r\nK=1\r\n\r\n\r\n"},
        {"empty section", "[S]\r\n[T]", "S", "K", "1", "[S]\r\nK=1\r\n[T]\r\n"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(WriteIniValue(r.text, r.section, r.key, r.value), r.expected) << r.name;

    // Inserted once: writing the same key again replaces nothing and adds nothing.
    QString text = "[S]\r\nX=1\r\n\r\n";
    text = WriteIniValue(text, "S", "K", "1");
    // The trailing empty line matters here: K=1 lands before it on the first call and must be
    // found there on the second.
    EXPECT_EQ(WriteIniValue(text, "S", "K", "1"), text);
}

TEST(IniText, GetSectionAndGetTextValue)
{
    const QStringList src = {"[A]", " a=1 ", "", "  ", "b=2", " [B]", "c=3"};
    // Starts filled to show that GetSection replaces the content instead of appending to it.
    QStringList dest = {"old"};
    GetSection(src, dest, "a", {});
    // Empty and blank lines are dropped, but the kept lines retain their outer blanks. The
    // indented " [B]" still ends section A.
    EXPECT_EQ(dest, QStringList({" a=1 ", "b=2"}));
    GetSection(src, dest, "Missing", {});
    EXPECT_TRUE(dest.isEmpty());
    GetSection(src, dest, "", {});
    // An empty section name copies the whole source, headers and blank lines included.
    EXPECT_EQ(dest, src);

    // The first matching line wins, and its value starts after the first "=", so later equal signs
    // belong to the value.
    EXPECT_EQ(GetTextValue("x=1\r\nName=a=b\r\nname=2", "NAME"), "a=b");
    EXPECT_EQ(GetTextValue("x=1", "y"), "");
}

TEST(Win1252, LosslessRoundTripOfEveryByte)
{
    QByteArray all;
    // Starts at 1, so the zero byte is not covered.
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(ToWin1252(FromWin1252(all)), all);
    EXPECT_EQ(FromWin1252(QByteArray("\xe4\xf6\xfc\xdf\x80", 5)), QString::fromUtf8("äöüß€"));
    // Windows-1252 assigns no character to these two bytes. They map to the code points of the
    // same number, which keeps the round trip above lossless.
    EXPECT_EQ(FromWin1252(QByteArray("\x81\x9d", 2)), QString(QChar(0x81)) + QChar(0x9D));
    // The other direction can lose text: a character outside the code page turns into a question
    // mark.
    EXPECT_EQ(ToWin1252(QString::fromUtf8("Ω")), "?");
}

} // namespace
