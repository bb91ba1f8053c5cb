/*
 * Scans SQL text from left to right and copies it to the result, turning each named parameter into
 * a question mark and noting its name. Literals and comments are copied whole by a skip helper, so
 * a colon inside them is not looked at. The first word decides beforehand whether the text is
 * returned untouched, translated in full, or translated only up to the body of a block.
 */
#include "dataaccess/sqlparams.h"

namespace {
bool IsNameStart(QChar c)
{
    // Plain ASCII ranges on purpose: QChar::isLetter() would also accept letters such as umlauts.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'$';
}

bool IsNameChar(QChar c)
{
    return IsNameStart(c) || (c >= u'0' && c <= u'9');
}

// Index just behind a literal or comment that starts at i, or i when none starts there.
qsizetype SkipLiteralOrComment(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    if (c == u'\'' || c == u'"') {
        // A doubled quote inside simply ends one literal and starts the next.
        const qsizetype end = s.indexOf(c, i + 1);
        // An unclosed literal runs to the end of the text, so the scan still ends.
        return end < 0 ? n : end + 1;
    }
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        const qsizetype end = s.indexOf(u'\n', i + 2);
        return end < 0 ? n : end;  // the line break stays
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? n : end + 2;
    }
    return i;
}

qsizetype SkipBlanksAndComments(const QString &s, qsizetype i)
{
    while (i < s.size()) {
        if (s[i].isSpace()) {
            ++i;
            continue;
        }
        // Without this test the helper below would skip a literal too, and the first word would be
        // looked for behind it.
        if (s[i] == u'\'' || s[i] == u'"')
            break;
        const qsizetype next = SkipLiteralOrComment(s, i);
        if (next == i)
            break;
        i = next;
    }
    return i;
}

QString WordAt(const QString &s, qsizetype i)
{
    qsizetype end = i;
    while (end < s.size() && IsNameChar(s[end]))
        ++end;
    return s.mid(i, end - i).toUpper();
}
}  // namespace

QString FirstSqlWord(const QString &sql)
{
    return WordAt(sql, SkipBlanksAndComments(sql, 0));
}

TsParsedSql TranslateNamedParams(const QString &sql)
{
    TsParsedSql result;
    const qsizetype start = SkipBlanksAndComments(sql, 0);
    const QString first = WordAt(sql, start);
    static const QStringList ddl = {"CREATE", "ALTER", "RECREATE", "DROP", "DECLARE", "COMMENT", "GRANT", "REVOKE"};
    if (ddl.contains(first)) {
        result.sql = sql;
        return result;
    }
    bool stopAtAs = false;
    if (first == u"EXECUTE") {
        // The upper-cased word has the same length as in the source because it holds ASCII
        // characters only, so its size can be used to step over it.
        const qsizetype second = SkipBlanksAndComments(sql, start + first.size());
        stopAtAs = WordAt(sql, second) == u"BLOCK";
    }

    const qsizetype n = sql.size();
    result.sql.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = SkipLiteralOrComment(sql, i);
        if (skipped != i) {
            result.sql += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            continue;
        }
        const QChar c = sql[i];
        if (c == u':' && i + 1 < n && IsNameStart(sql[i + 1])) {
            qsizetype end = i + 1;
            while (end < n && IsNameChar(sql[end]))
                ++end;
            // One entry per "?": "A = :Id OR B = :Id OR C = ?" becomes "A = ? OR B = ? OR C = ?"
            // with the positions "Id", "Id" and "". A name used twice is therefore listed twice.
            result.positions.append(sql.mid(i + 1, end - i - 1));
            result.sql += u'?';
            i = end;
            continue;
        }
        if (c == u'?') {
            result.positions.append(QString());
            result.sql += c;
            ++i;
            continue;
        }
        if (IsNameStart(c)) {
            // Whole words, so that a parameter name is never taken for part of an identifier.
            qsizetype end = i;
            while (end < n && IsNameChar(sql[end]))
                ++end;
            const QStringView word = QStringView(sql).mid(i, end - i);
            // In "EXECUTE BLOCK (P INTEGER = :P) AS BEGIN X = :Y; END" the ":P" is replaced, while
            // everything from AS on is copied as it stands, ":Y" included.
            if (stopAtAs && word.compare(u"AS", Qt::CaseInsensitive) == 0) {
                result.sql += QStringView(sql).mid(i);  // the block's body: PSQL variables stay
                return result;
            }
            result.sql += word;
            i = end;
            continue;
        }
        result.sql += c;
        ++i;
    }
    return result;
}
