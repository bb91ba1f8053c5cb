/*
 * Keeps the program's named variables and named line lists, and reads and writes INI-style text
 * held in strings. Settings travel from a list through LinesToText into the INI functions, and on
 * a write back through TextToLines into the same list. Reading and writing a key share scanIni, so
 * both agree on which line holds it. Names, sections and keys compare without regard to case, and
 * a missing entry reads as an empty string.
 */
#include "basisdef.h"

#include <QFileInfo>

#include "hostinfo.h"

namespace {

// Anything but exactly two characters falls back to "[]", so callers can index br[0] and br[1]
// without a check.
QString effectiveBrackets(const QString &brackets)
{
    return brackets.size() == 2 ? brackets : QStringLiteral("[]");
}

// The part of a line before its first "=", the whole line when there is none.
QString keyPart(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

// Blanks around "=" are kept: "Key = 5" has the key "Key " and the value " 5", so a search for
// "Key" does not find it.
QString valuePart(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key lives in an INI text, found the way ReadIniValue scans.
struct IniScan {
    int header = -1;        // line of the section header
    int key = -1;           // line of the key inside the section
    int nextHeader = -1;    // first header after the section
    int lastNonBlank = -1;  // last non-blank line of the section before nextHeader (or the end)
};

// Only the first section with a matching header is searched, since a second one of the same name
// starts with the opening bracket and ends the scan.
IniScan scanIni(const QStringList &lines, const QString &section, const QString &key, const QString &brackets)
{
    const QString br = effectiveBrackets(brackets);
    const QString header = br[0] + section + br[1];
    IniScan scan;
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        if (scan.header < 0) {
            if (sameText(t, header)) {
                scan.header = i;
                scan.lastNonBlank = i;
            }
            continue;
        }
        // The opening bracket alone marks a header, so no key can begin with that character.
        if (t.startsWith(br[0])) {
            scan.nextHeader = i;
            break;
        }
        if (!t.isEmpty())
            scan.lastNonBlank = i;
        if (scan.key < 0 && sameText(keyPart(t), key)) {
            scan.key = i;
            break;
        }
    }
    return scan;
}

} // namespace

// Accepts CR LF, a lone CR and a lone LF. A line end at the very end adds no empty line: "a\n"
// gives one line, "a\n\n" gives "a" and an empty one.
QStringList TextToLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

// The last line gets a line end as well, which TextToLines drops again, so a list survives the
// round trip with its count unchanged.
QString LinesToText(const QStringList &lines)
{
    QString out;
    for (const QString &l : lines)
        out += l + QStringLiteral("\r\n");
    return out;
}

TBasisDef::TBasisDef()
{
    InitStartupVariables();
}

TBasisDef::~TBasisDef() = default;

void TBasisDef::InitStartupVariables()
{
    const QFileInfo program(ProgramFilePath());
    SetVar(QStringLiteral("ProgName"), program.completeBaseName().toUpper());
    QString dir = program.absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    SetVar(QStringLiteral("ExePath"), dir);
    const QString computer = ComputerName();
    const QString terminal = TerminalClientName();
    SetVar(QStringLiteral("RechnerName"), computer);
    SetVar(QStringLiteral("TerminalName"), terminal);
    // In a terminal session this reads "terminal@computer", otherwise just the computer name;
    // TerminalName then stays unset, because SetVar stores no empty value.
    SetVar(QStringLiteral("ClientName"), terminal.isEmpty() ? computer : terminal + QLatin1Char('@') + computer);
}

QString TBasisDef::GetVar(const QString &name) const
{
    for (const Variable &v : m_vars)
        if (sameText(v.name, name))
            return v.value;
    return {};
}

// An empty value deletes the variable. An update keeps the position and the first spelling of the
// name.
void TBasisDef::SetVar(const QString &name, const QString &value)
{
    for (auto it = m_vars.begin(); it != m_vars.end(); ++it) {
        if (sameText(it->name, name)) {
            if (value.isEmpty())
                m_vars.erase(it);
            else
                it->value = value;
            // Leaving here matters after the erase, which invalidates the iterator.
            return;
        }
    }
    if (!value.isEmpty())
        m_vars.push_back({name, value});
}

void TBasisDef::SetVarInt(const QString &name, qint64 value)
{
    SetVar(name, QString::number(value));
}

// Every non-empty text except exactly "0" is true, even "false" or "00".
bool TBasisDef::GetVarBool(const QString &name) const
{
    const QString v = GetVar(name);
    return !v.isEmpty() && v != QLatin1String("0");
}

void TBasisDef::SetVarDate(const QString &name, TDateTime value)
{
    SetVar(name, DateTimeToStr(value));
}

QStringList TBasisDef::VariableNames() const
{
    QStringList names;
    for (const Variable &v : m_vars)
        names << v.name;
    return names;
}

// Creates the list on first use, so merely reading a setting adds an empty one. Each list sits
// behind its own pointer, so returned references stay valid when m_lists grows.
QStringList &TBasisDef::GetList(const QString &name)
{
    for (auto &entry : m_lists)
        if (sameText(entry.first, name))
            return *entry.second;
    m_lists.emplace_back(name, std::make_unique<QStringList>());
    return *m_lists.back().second;
}

QString TBasisDef::ReadSetting(const QString &listName, const QString &section, const QString &key)
{
    return ReadIniValue(LinesToText(GetList(listName)), section, key);
}

void TBasisDef::WriteSetting(const QString &listName, const QString &section, const QString &key,
                             const QString &value)
{
    if (key.isEmpty())
        return;
    QStringList &list = GetList(listName);
    list = TextToLines(WriteIniValue(LinesToText(list), section, key, value));
}

// Without a handler the call does nothing and returns an empty string.
QString TBasisDef::CallAction(QObject *sender, const QString &name, int mode, const QString &s1, const QString &s2,
                              const QString &s3, const QString &s4, const QString &s5, QObject *obj, int i1, int i2)
{
    QString result;
    if (OnAction)
        OnAction(sender, name, mode, result, s1, s2, s3, s4, s5, obj, i1, i2);
    return result;
}

// The instance is built on the first call, so initializers of other static objects can use this
// function before the BasisDef reference below is bound.
TBasisDef &BasisDefInstance()
{
    static TBasisDef instance;
    return instance;
}

TBasisDef &BasisDef = BasisDefInstance();

// Copies the section's non-blank lines untrimmed, without the header. An empty section name copies
// the whole source. Otherwise dest is cleared before source is read, so the two must be different
// lists.
void GetSection(const QStringList &source, QStringList &dest, const QString &section, const QString &brackets)
{
    if (section.isEmpty()) {
        dest = source;
        return;
    }
    dest.clear();
    const QString br = effectiveBrackets(brackets);
    const QString header = br[0] + section + br[1];
    bool inSection = false;
    for (const QString &line : source) {
        const QString t = line.trimmed();
        if (!inSection) {
            inSection = sameText(t, header);
            continue;
        }
        if (t.startsWith(br[0]))
            break;
        if (!t.isEmpty())
            dest << line;
    }
}

// The line is trimmed before it is split, so blanks at the end of a value are lost while those
// right after "=" stay.
QString ReadIniValue(const QString &text, const QString &section, const QString &key, const QString &brackets)
{
    const QStringList lines = TextToLines(text);
    const IniScan scan = scanIni(lines, section, key, brackets);
    return scan.key < 0 ? QString() : valuePart(lines[scan.key].trimmed());
}

QString WriteIniValue(const QString &text, const QString &section, const QString &key, const QString &value,
                      const QString &brackets)
{
    const QString br = effectiveBrackets(brackets);
    const QString header = br[0] + section + br[1];
    const QString line = key + QLatin1Char('=') + value;
    const bool blank = value.trimmed().isEmpty();
    if (text.isEmpty())
        return LinesToText({header, line});

    QStringList lines = TextToLines(text);
    const IniScan scan = scanIni(lines, section, key, brackets);
    // A new section goes to the end, set off by an empty line.
    if (scan.header < 0) {
        lines << QString() << header;
        if (!blank)
            lines << line;
    } else if (scan.key >= 0) {
        // In an existing section a blank value removes the key. An unchanged value leaves the line
        // alone, with the key spelled as it was.
        if (blank)
            lines.removeAt(scan.key);
        else if (valuePart(lines[scan.key].trimmed()) != value)
            lines[scan.key] = line;
    } else if (!blank) {
        // Inserting after the last non-blank line keeps the gap before the next section: with
        // "[A]", "x=1", "", "[B]" lastNonBlank is 1, so the new line lands at index 2. In an empty
        // section it follows the header.
        lines.insert(scan.lastNonBlank + 1, line);
    }
    return LinesToText(lines);
}

// Knows no sections and trims nothing, so an indented name does not match. The first match wins,
// and a line without "=" that equals the name yields an empty value.
QString GetTextValue(const QString &text, const QString &name)
{
    for (const QString &line : TextToLines(text))
        if (sameText(keyPart(line), name))
            return valuePart(line);
    return {};
}
