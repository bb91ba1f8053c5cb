/*
 * Cuts, splits, masks and case-maps QStrings and reads elements out of QVariant arrays. The two
 * splitters move one index through the text and resolve quotes on the way. Masking, scrambling and
 * case mapping go through ToWin1252: its '?' for a character outside the code page ends up in
 * masked and scrambled text, while case mapping takes it as the sign to keep the letter. VarField
 * is built on SplitList, UpperText and VarElement. The scramble key is the one state that outlasts
 * a call.
 */
#include "textutils.h"

#include <QFileInfo>
#include <atomic>
#include "eabort.h"
#include "win1252.h"

QString TextBefore(const QString &text, QChar ch)
{
    const qsizetype i = text.indexOf(ch);
    return i < 0 ? text : text.left(i);
}

QString TextAfter(const QString &text, QChar ch)
{
    const qsizetype i = text.indexOf(ch);
    return i < 0 ? QString() : text.mid(i + 1);
}

QString TextBefore(const QString &text, const QString &sep)
{
    // indexOf would find an empty separator at position 0; counted as absent, it gives the whole
    // text here and an empty one in TextAfter.
    const qsizetype i = sep.isEmpty() ? -1 : text.indexOf(sep);
    return i < 0 ? text : text.left(i);
}

QString TextAfter(const QString &text, const QString &sep)
{
    const qsizetype i = sep.isEmpty() ? -1 : text.indexOf(sep);
    return i < 0 ? QString() : text.mid(i + sep.size());
}

QString FillString(QChar ch, int count)
{
    return count <= 0 ? QString() : QString(count, ch);
}

namespace {
inline bool isBlankOrControl(QChar c) { return c.unicode() <= 32; }
} // namespace

void SplitList(const QString &text, QStringList &list, QChar delim, bool trimBlanks)
{
    list.clear();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // With trimBlanks, a delimiter that is itself a blank or control character, such as a tab, is
    // skipped here too, so two in a row give no empty field.
    auto skipBlanks = [&] {
        while (i < n && isBlankOrControl(text[i]))
            ++i;
    };
    if (trimBlanks)
        skipBlanks();
    // An empty text (with trimBlanks also a blank one) gives an empty list, not one empty field.
    if (i >= n)
        return;
    // A delimiter at the end still opens a last, empty field: "a,b," gives "a", "b" and "". "a
    // b,c" gives three fields with trimBlanks, but "a b" and "c" without.
    for (;;) {
        QString field;
        if (i < n && text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    // The look-ahead tells a doubled quote from the closing one. A field whose
                    // quote is never closed runs to the end of the text.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != delim && !(trimBlanks && isBlankOrControl(text[i])))
                ++i;
            field = text.mid(start, i - start);
        }
        list.append(field);
        if (trimBlanks)
            skipBlanks();
        if (i >= n)
            break;
        if (text[i] == delim) {
            ++i;
            if (trimBlanks)
                skipBlanks();
        }
        // Anything else (text after a closing quote, the next blank-separated word) starts a field.
    }
}

QStringList SplitList(const QString &text, QChar delim, bool trimBlanks)
{
    QStringList list;
    SplitList(text, list, delim, trimBlanks);
    return list;
}

QString GetField(const QString &text, int index, QChar delim, bool trimBlanks)
{
    if (index < 0)
        return QString();
    const QStringList list = SplitList(text, delim, trimBlanks);
    return index < list.size() ? list.at(index) : QString();
}

void ParseList(const QString &text, QChar sep, QStringList &list, bool requote)
{
    list.clear();
    // A NUL ends the text, as it would a C string.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype n = nul < 0 ? text.size() : nul;
    qsizetype i = 0;
    auto skipControls = [&] {
        while (i < n && text[i].unicode() >= 1 && text[i].unicode() <= 32)
            ++i;
    };
    skipControls();
    // Unlike in SplitList, a separator at the end adds no empty part: with ";", "a;b;" gives "a"
    // and "b", while "a;;b" gives "a", "" and "b".
    while (i < n) {
        QString part;
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        part += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                part += text[i++];
            }
            if (requote)
                part = u'"' + part + u'"';
        } else {
            const qsizetype start = i;
            // A blank is code 32 and stays in the part, even before the separator: "a b ;c" gives
            // "a b " and "c".
            while (i < n && text[i] != sep && text[i].unicode() >= 32)
                ++i;
            part = text.mid(start, i - start);
        }
        list.append(part);
        skipControls();
        if (i < n && text[i] == sep) {
            ++i;
            skipControls();
        }
    }
}

QString AddPath(const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return name;
    QString d = dir;
    // Without a slash this is -1, so slash + 1 is 0 and all of d counts as the last component. The
    // dot test then spares a file system call for plain directory names.
    const qsizetype slash = d.lastIndexOf(u'/');
    if (d.mid(slash + 1).contains(u'.') && QFileInfo(d).isFile())
        d = d.left(slash + 1);  // the directory part, empty for a bare file name
    if (!d.isEmpty() && !d.endsWith(u'/'))
        d += u'/';
    return d + name;
}

namespace {
constexpr char kCR = '\r';
constexpr char kLF = '\n';
// The casts give these the type of the QByteArray bytes, so comparisons hold whether char is
// signed or not.
constexpr char kMaskCRLF = char(0xFF);
constexpr char kMaskCR = char(0x90);
constexpr char kMaskLF = char(0x8F);
constexpr char kMaskApostrophe = char(0xFE);
constexpr char kMaskQuote = char(0xFB);
} // namespace

QString MaskText(const QString &text, bool encode)
{
    const QByteArray in = ToWin1252(text);
    QByteArray out;
    // Each branch below writes as many bytes as it reads, so this reserve is enough.
    out.reserve(in.size());
    const qsizetype n = in.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = in[i];
        if (encode) {
            // The pair is tested before the lone CR; otherwise CR LF would come out as 0x90 0x8F.
            if (c == kCR && i + 1 < n && in[i + 1] == kLF) {
                out += kMaskCRLF;
                out += kMaskCRLF;
                ++i;
            } else if (c == kCR) {
                out += kMaskCR;
            } else if (c == kLF) {
                out += kMaskLF;
            } else if (c == '\'') {
                out += kMaskApostrophe;
            } else if (c == '"') {
                out += kMaskQuote;
            } else {
                out += c;
            }
        } else {
            // A single 0xFF is the letter ÿ and passes through; only two in a row stand for CR LF.
            if (c == kMaskCRLF && i + 1 < n && in[i + 1] == kMaskCRLF) {
                out += kCR;
                out += kLF;
                ++i;
            } else if (c == kMaskCR) {
                out += kCR;
            } else if (c == kMaskLF) {
                out += kLF;
            } else if (c == kMaskApostrophe) {
                out += '\'';
            } else if (c == kMaskQuote) {
                out += '"';
            } else {
                out += c;
            }
        }
    }
    return FromWin1252(out);
}

namespace {
// Built on first use, so a call during static initialization already finds the default key.
std::atomic<int> &scrambleKey()
{
    static std::atomic<int> key{kDefaultScrambleKey};
    return key;
}
} // namespace

void SetScrambleKey(int key) { scrambleKey() = key & 0xFF; }
int ScrambleKey() { return scrambleKey(); }

// XOR undoes itself, so a second call with the same key restores the text. With the default key,
// "A" (0x41) becomes 0x1B.
QString ScrambleText(const QString &text)
{
    QByteArray bytes = ToWin1252(text);
    // ToWin1252 gives one byte per QChar, so this is also the text's length: 255 passes, 256
    // throws.
    if (bytes.size() > 255)
        throw EStechError(QStringLiteral("Der Text ist zu lang (mehr als 255 Zeichen)."));
    const char key = char(ScrambleKey());
    for (char &b : bytes)
        b = char(b ^ key);
    return FromWin1252(bytes);
}

namespace {
// A case mapping counts only when both characters belong to the code page.
QChar mapInCodePage(QChar c, bool upper)
{
    const QChar m = upper ? c.toUpper() : c.toLower();
    if (m == c)
        return c;
    const QByteArray b = ToWin1252(QString(m));
    // '?' means that the mapped letter is outside the code page: "ÿ" becomes "Ÿ", but "ƒ" stays
    // because its capital is not in the table.
    return b.size() == 1 && b[0] != '?' ? m : c;
}

QString mapText(const QString &text, bool upper)
{
    QString out = text;
    // ASCII characters that are caseless or already in the wanted case skip the costly conversion.
    for (QChar &c : out)
        if (c.unicode() >= 0x80 || (upper ? c.isLower() : c.isUpper()))
            c = mapInCodePage(c, upper);
    return out;
}
} // namespace

QString UpperText(const QString &text) { return mapText(text, true); }
QString LowerText(const QString &text) { return mapText(text, false); }

bool IsVarArray(const QVariant &value) { return value.typeId() == QMetaType::QVariantList; }

QVariant VarElement(const QVariant &values, int index)
{
    if (!IsVarArray(values))
        return values;
    const QVariantList list = values.toList();
    if (index < 0 || index >= list.size())
        return QString();
    const QVariant &v = list.at(index);
    if (!v.isValid() || v.isNull())
        return QString();
    return v;
}

QVariant VarField(const QVariant &values, const QString &name, const QString &nameList)
{
    const bool listGiven = !nameList.isEmpty();
    const QString names = listGiven ? nameList : VarElement(values, 0).toString();
    // Both sides are upper-cased, so the case of names does not matter; of duplicate names the
    // first wins.
    const qsizetype pos = SplitList(UpperText(names), u';', true).indexOf(UpperText(name));
    if (pos < 0)
        return QString();
    // Values "ID;NAME", 7, "x" with name "name": pos is 1 and element 2 gives "x". With the names
    // in nameList and values 7, "x", it is element 1.
    return VarElement(values, int(pos) + (listGiven ? 0 : 1));
}
