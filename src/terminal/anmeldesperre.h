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
class TsTransaction;

// No guessing of passwords: five wrong ones for an operator within 15 minutes refuse that
// operator's sign-on for five minutes. fehlversuche: the times of the wrong passwords, in any
// order. The end of the refusal, or none when the sign-on may go ahead.
std::optional<TDateTime> AnmeldungGesperrtBis(QList<TDateTime> fehlversuche, TDateTime jetzt);

// What a refused sign-on is told: the same whether the operator exists or not.
QString AnmeldeSperreText(TDateTime bis);

// The name the lockout counts for: as the sign-on finds the operator, without blanks around it and
// in lower case.
QString AnmeldeName(const QString &bediener);

// What the sign-on check found.
struct TAnmeldePruefung {
    enum class TErgebnis { Angemeldet, FalschesPasswort, Gesperrt };
    TErgebnis Ergebnis = TErgebnis::FalschesPasswort;
    qint32 PersonalNr = 0;                // signed on: the operator's employee, 0 when none
    QString Name1;                        // signed on: the employee's name
    TDateTime Eintritt = 0;               // signed on: the employment (0: open)
    TDateTime Austritt = 0;
    TDateTime GesperrtBis = 0;            // refused until then (server time)
    std::optional<TDateTime> ServerZeit;  // the server's clock at the check, when it told it

    // The refusal's message: the same for every wrong password; the lockout's own text.
    QString Text() const;
};

// The sign-on's check of operator and password with the lockout of wrong passwords.
//
// With the procedure ZT_ANMELDUNG (ztdb create/upgrade) the server compares the scrambled password,
// counts and records wrong ones with its own clock under one lock per operator name, and hands back
// the operator without the password: the terminal's login needs no right on USERTABLE. An
// installation without the procedure is read the old way (a warning in the log), the wrong
// passwords kept in ZT_ANMELDEFEHLER with the server's clock, or by this terminal alone when the
// table is missing too.
//
// Every wrong password is answered alike, whatever the operator or the length of the password, and
// not before kAntwortMs have passed since the check began.
class TAnmeldeFehler
{
public:
    static constexpr int kAntwortMs = 300;

    TAnmeldeFehler(TsDatabase *database, const TZTContext &context);
    ~TAnmeldeFehler();

    TAnmeldePruefung Pruefen(const QString &bediener, const QString &passwort);

private:
    enum class TWeg { Prozedur, Select, Lokal };
    TAnmeldePruefung MitProzedur(const QString &name, const QString &verschluesselt);
    TAnmeldePruefung MitSelect(const QString &name, const QString &verschluesselt);
    QVariant LeseBediener(const QString &name);
    void Fehlversuch(const QString &name);
    void Angemeldet(const QString &name, bool fehlerGelesen);
    // Runs statements on ZT_ANMELDEFEHLER; false when the installation has no such table.
    bool AufTabelle(const std::function<void()> &sql);
    bool OhneTabelle(const EFBError &e);

    TsDatabase *m_database;
    TsTable *m_sql;
    TsTransaction *m_transaktion;  // the procedure's: it writes, and waits for a name's lock
    TZTContext m_context;
    TWeg m_weg = TWeg::Prozedur;
    QHash<QString, QList<TDateTime>> m_lokal;
};
