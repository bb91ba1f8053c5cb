#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/tdatetime.h"
#include "timedata/ztcontext.h"

class EFBError;
class TsDatabase;
class TsTable;

// No guessing of passwords: five wrong ones for an operator within 15 minutes refuse that
// operator's sign-on for five minutes. fehlversuche: the times of the wrong passwords, in any
// order. The end of the refusal, or none when the sign-on may go ahead.
std::optional<TDateTime> AnmeldungGesperrtBis(QList<TDateTime> fehlversuche, TDateTime jetzt);

// What a refused sign-on is told: the same whether the operator exists or not.
QString AnmeldeSperreText(TDateTime bis);

// The wrong passwords kept in ZT_ANMELDEFEHLER, so that every terminal of the installation counts
// them; by operator number as typed in lower case, known or not, never with the password. An
// installation without the table counts in this terminal only.
class TAnmeldeFehler
{
public:
    TAnmeldeFehler(TsDatabase *database, const TZTContext &context);
    ~TAnmeldeFehler();

    // The sign-on reads the operator's wrong passwords with the operator row, in one round trip:
    // the column to add to its select (empty when the installation has no table) and the values
    // of the column's parameters, named in SpaltenParameter.
    QString Spalte() const;
    static QString SpaltenParameter() { return QStringLiteral("AF_BEDIENER;AF_AB"); }
    QVariantList SpaltenWerte(const QString &bediener) const;
    // The select with the column failed: true when for want of the table, which is then left out.
    bool OhneTabelle(const EFBError &e);
    // The end of a refusal from the column's value (or this terminal's own count without a table).
    std::optional<TDateTime> GesperrtBis(const QString &bediener, const QVariant &spalte);
    void Fehlversuch(const QString &bediener);
    void Angemeldet(const QString &bediener);  // the count of this operator starts again

private:
    // Runs statements on ZT_ANMELDEFEHLER; false when the installation has no such table.
    bool AufTabelle(const std::function<void()> &sql);
    QString Schluessel(const QString &bediener) const;

    TsTable *m_sql;
    TZTContext m_context;
    bool m_tabelle = true;
    bool m_fehlerGelesen = false;  // the last look found wrong passwords to forget on success
    QHash<QString, QList<TDateTime>> m_lokal;
};
