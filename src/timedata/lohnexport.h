#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/tdatetime.h"
#include "timedata/monatsblatt.h"

class TsDatabase;

// The month for payroll: one line per person with target, actual time, balance, leave, sickness
// and other paid absences and the working-time-law findings, as a spreadsheet opens it in a
// German installation: ";"-separated, UTF-8 with byte order mark, decimal comma, German headers.

struct TLohnPerson {
    qint32 PersonalNr = 0;
    QString Name;
    QStringList Gruppen;  // the person's groups in the month
};

// The people of a month: employed in it, and with gruppe (a group code) only that group's
// members in it. Ordered by personnel number.
QList<TLohnPerson> LoadLohnPersonen(TsDatabase &db, int jahr, int monat, const QString &gruppe);

// The groups a person leads or deputises (group codes, sorted).
QStringList GeleiteteGruppen(TsDatabase &db, qint32 personalNr);

// The file's content for the people and their sheets (same order).
QByteArray LohnexportCsv(const QList<TLohnPerson> &personen, const QList<TMonatsblatt> &blaetter);

// Reads and writes the month's export in one: the people, each one's sheet, the CSV text.
QByteArray LohnexportMonat(TsDatabase &db, int jahr, int monat, const QString &gruppe, TDateTime jetzt);

// Writes the file whole or not at all: into a temporary file beside it, renamed at the end. An
// existing file stays as it was when anything fails. false with a German reason.
bool DateiSicherSchreiben(const QString &datei, const QByteArray &inhalt, QString &fehler);

// "2026-11" -> year and month; false when it is no month.
bool MonatLesen(const QString &text, int &jahr, int &monat);
