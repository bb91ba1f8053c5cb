/*
 * Runs the text helpers against tables of inputs and expected results: cutting at separators,
 * splitting lists with quoted fields, joining paths, masking and scrambling for single-byte
 * storage, changing case, and reading values from variant rows. Most of them depend on nothing but
 * their arguments. AddPath asks the file system, so its test works in a temporary directory, and
 * the scramble key is shared state that its test has to put back.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "foundation/eabort.h"
#include "foundation/textutils.h"
#include "foundation/win1252.h"

namespace {

TEST(TextUtils, TextBeforeAndAfter)
{
    struct Case {
        QString text;
        QChar ch;
        QString before, after;
    } cases[] = {
        {"a=b=c", u'=', "a", "b=c"},
        {"abc", u'=', "abc", ""},
        {"=x", u'=', "", "x"},
        {"x=", u'=', "x", ""},
        {"", u'=', "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The first separator decides, so "a=b=c" splits into "a" and "b=c". Without a separator
        // the whole text counts as before and nothing as after.
        EXPECT_EQ(TextBefore(c.text, c.ch), c.before);
        EXPECT_EQ(TextAfter(c.text, c.ch), c.after);
    }
    // A longer separator is skipped as a whole; the blanks around it are kept.
    EXPECT_EQ(TextBefore(QStringLiteral("k := v"), QStringLiteral(":=")), "k ");
    EXPECT_EQ(TextAfter(QStringLiteral("k := v"), QStringLiteral(":=")), " v");
}

TEST(TextUtils, FillString)
{
    EXPECT_EQ(FillString(u'-', 3), "---");
    EXPECT_EQ(FillString(u'-', 0), "");
    // A negative count is treated like zero, so callers may pass a computed difference.
    EXPECT_EQ(FillString(u'-', -2), "");
}

TEST(TextUtils, SplitListAndGetField)
{
    struct Case {
        QString text;
        QChar delim;
        bool trim;
        // An empty text has no fields, but every delimiter adds one: "a," gives two and ",," gives
        // three, the missing ones empty. Inside quotes a delimiter is plain text and a doubled
        // quote stands for one.
        QStringList fields;
    } cases[] = {
        {"a, b ,c", u',', true, {"a", "b", "c"}},
        {"a, b ,c", u',', false, {"a", " b ", "c"}},
        {"a,", u',', false, {"a", ""}},
        {"a,", u',', true, {"a", ""}},
        {"", u',', false, {}},
        {"   ", u',', true, {}},
        {"x,\"a,b\"", u',', true, {"x", "a,b"}},
        {"\"say \"\"hi\"\"\",z", u',', false, {"say \"hi\"", "z"}},
        {"a b,c", u',', true, {"a", "b", "c"}},           // a blank ends an unquoted field
        {"a b,c", u',', false, {"a b", "c"}},
        {"\"q\"rest,x", u',', false, {"q", "rest", "x"}},  // text after the closing quote
        {",,", u',', false, {"", "", ""}},
        {"TYP=Kommt|Personalnr=7", u'|', false, {"TYP=Kommt", "Personalnr=7"}},
        {"PERSONALNR; NAME1", u';', true, {"PERSONALNR", "NAME1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Starts with an old entry to show that the list is replaced and not extended.
        QStringList list{"old"};
        SplitList(c.text, list, c.delim, c.trim);
        EXPECT_EQ(list, c.fields);
        // GetField must agree with SplitList for each index, quoting and trimming included.
        for (int i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(GetField(c.text, i, c.delim, c.trim), c.fields[i]);
        // An index past the end or below zero yields an empty string and no error. That makes a
        // missing field look the same as an empty one.
        EXPECT_EQ(GetField(c.text, int(c.fields.size()), c.delim, c.trim), "");
        EXPECT_EQ(GetField(c.text, -1, c.delim, c.trim), "");
    }
}

TEST(TextUtils, ParseList)
{
    struct Case {
        QString text;
        // When set, a quoted part keeps its quotes, so that it can be split again later.
        bool requote;
        // Differs from SplitList at the edges: a trailing comma adds no empty part, blanks before
        // a part are skipped, and blanks after it stay. Hence "a , \t b" gives "a " and "b".
        QStringList parts;
    } cases[] = {
        {"a ,b", false, {"a ", "b"}},
        {"  a,b", false, {"a", "b"}},
        {"a,,b", false, {"a", "", "b"}},
        {"a,", false, {"a"}},
        {"", false, {}},
        {"\"x,y\",z", false, {"x,y", "z"}},
        {"\"x,y\",z", true, {"\"x,y\"", "z"}},
        {"\"say \"\"hi\"\"\"", false, {"say \"hi\""}},
        {"a\tb", false, {"a", "b"}},                // a control character ends a part
        {"a , \t b", false, {"a ", "b"}},
        {QString("a,b") + QChar(0) + ",c", false, {"a", "b"}},  // NUL ends the text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QStringList list{"old"};
        ParseList(c.text, u',', list, c.requote);
        EXPECT_EQ(list, c.parts);
    }
}

TEST(TextUtils, AddPath)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path();
    // AddPath tells files from directories by looking at the disk, not by the extension, so the
    // file and the directory with a dot must really exist.
    QFile file(dir + "/old.zs");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir(dir).mkdir("sub.d"));

    struct Case {
        QString dir, name, expected;
    } cases[] = {
        {"", "x.zs", "x.zs"},
        {"/data", "x.zs", "/data/x.zs"},
        {"/data/", "x.zs", "/data/x.zs"},
        {dir + "/old.zs", "x.zs", dir + "/x.zs"},          // an existing file stands for its directory
        {dir + "/sub.d", "x.zs", dir + "/sub.d/x.zs"},     // a directory with a dot stays
        {dir + "/missing.zs", "x.zs", dir + "/missing.zs/x.zs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir.toStdString());
        EXPECT_EQ(AddPath(c.dir, c.name), c.expected);
    }

    // A bare file name in the working directory has no directory part left.
    const QString cwd = QDir::currentPath();
    // The working directory belongs to the whole process. It is set back below, before the
    // temporary directory is removed.
    ASSERT_TRUE(QDir::setCurrent(dir));
    EXPECT_EQ(AddPath("old.zs", "x.zs"), "x.zs");
    QDir::setCurrent(cwd);
}

TEST(TextUtils, MaskTextEncodesToSingleBytesAndBack)
{
    // Holds a CR LF pair, a lone CR, a lone LF and both kinds of quote, because each has its own
    // replacement byte.
    const QString text = QStringLiteral("Plz=12345\r\nOrt=\"Köln\"\rstrasse=Am 'Ring' 1\n");
    const QString masked = MaskText(text, true);
    EXPECT_EQ(ToWin1252(masked),
              QByteArray("Plz=12345\xFF\xFFOrt=\xFBK\xF6ln\xFB\x90strasse=Am \xFERing\xFE 1\x8F"));
    // The masked text fits on one line and between double quotes.
    EXPECT_FALSE(masked.contains(u'\r') || masked.contains(u'\n') || masked.contains(u'"'));
    EXPECT_EQ(MaskText(masked, false), text);

    // Decoding reads pairs of FF from the left; a lone FF stays.
    EXPECT_EQ(MaskText(FromWin1252("a\xFF\xFF\xFF"), false), FromWin1252("a\r\n\xFF"));
}

TEST(TextUtils, ScrambleTextIsItsOwnInverseWithTheSetKey)
{
    // The first half of the test computes with the default key, so a key left behind by another
    // test has to stop it here.
    ASSERT_EQ(ScrambleKey(), kDefaultScrambleKey);
    const QString password = QStringLiteral("Geheim-Übung 42");
    const QString scrambled = ScrambleText(password);
    EXPECT_NE(scrambled, password);
    // Each character is combined with the key by XOR on its single-byte code; doing it twice gives
    // the original back.
    EXPECT_EQ(ToWin1252(scrambled).at(0), char('G' ^ kDefaultScrambleKey));
    EXPECT_EQ(ScrambleText(scrambled), password);

    SetScrambleKey(0x3C);
    EXPECT_EQ(ScrambleKey(), 0x3C);
    const QString other = ScrambleText(password);
    EXPECT_NE(other, scrambled);
    EXPECT_EQ(ScrambleText(other), password);
    // Later users of the key in this process expect the default.
    SetScrambleKey(kDefaultScrambleKey);

    // The longest text accepted is 255 characters; one more raises.
    EXPECT_NO_THROW(ScrambleText(QString(255, u'a')));
    EXPECT_THROW(ScrambleText(QString(256, u'a')), EStechError);
}

TEST(TextUtils, CaseOfCodePageLetters)
{
    // Letters change only if the other case exists as one character of the code page. That holds
    // for ÿ, whereas ß and µ have no such capital and stay.
    EXPECT_EQ(UpperText(QStringLiteral("äöü straße ÿ µ")), QStringLiteral("ÄÖÜ STRAßE Ÿ µ"));
    EXPECT_EQ(LowerText(QStringLiteral("ÄÖÜ Ÿ ABC")), QStringLiteral("äöü ÿ abc"));
}

TEST(TextUtils, VarElementAndVarField)
{
    // The layout of a row: element 0 lists the field names, separated by semicolons, and the
    // values follow from element 1 in the same order.
    const QVariant row = QVariantList{"PERSONALNR;NAME1", "7", "Müller", QVariant()};
    const QVariant empty = QString();

    struct ElementCase {
        QVariant values;
        int index;
        QVariant expected;
    } elements[] = {
        {row, 1, "7"},
        {row, 3, ""},      // null element
        {row, 4, ""},      // beyond the upper bound
        {row, -1, ""},
        {QVariant(5), 3, 5},  // a scalar whatever the index
        {empty, 0, ""},
    };
    for (const ElementCase &c : elements) {
        SCOPED_TRACE(c.index);
        // Null, an index out of range and an empty row all come back as an empty string, so
        // callers need no check of their own.
        EXPECT_EQ(VarElement(c.values, c.index), c.expected);
    }

    struct FieldCase {
        QVariant values;
        QString name, nameList;
        QVariant expected;
    } fields[] = {
        {row, "Name1", "", "Müller"},
        {row, "personalnr", "", "7"},
        {row, "NAME2", "", ""},
        {empty, "Name1", "", ""},  // no row at all
        {QVariantList{"A; B", "1", QVariant()}, "b", "", ""},
        {QVariantList{"x", "y"}, "B", "a; b", "y"},  // names given: values from element 0
        {QVariant(9), "B", "a; b", 9},
    };
    for (const FieldCase &c : fields) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(VarField(c.values, c.name, c.nameList), c.expected);
    }
}

} // namespace
