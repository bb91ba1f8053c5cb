#pragma once
#include "dataaccess/tstransactionscope.h"
#include "leave/antragcore.h"
#include "leavefixture.h"

class AntragCoreTest : public LeaveFixture
{
protected:
    // The window's core as the person would open it; every command is recorded and booked.
    TZTAntragCore &Open(int pnr, ClockFunction clock = {})
    {
        BasisDef.SetVarInt("PersonalNr", pnr);
        TZTAntragContext context;
        context.Berechnung = &berechnung;
        context.Clock = std::move(clock);
        context.Ask = ask;
        context.SetBuchungen = [this](const QString &commands) {
            sent << commands;
            if (beforeBooking)
                beforeBooking(commands);
            berechnung.Berech_SetBuchungen(commands);
            if (afterBooking)
                afterBooking(commands);
        };
        core = std::make_unique<TZTAntragCore>(context);
        core->FormCreate();
        return *core;
    }

    // A created request of the signed-on employee from tomorrow on over days days.
    QString NewRequest(int days, int anfang = 0, int mitte = 0, int ende = 0)
    {
        core->NewRequest();
        core->SetRequestField("BIS", QVariant::fromValue(TDateTime(Date() + days)));
        core->SetRequestField("ANFANG", anfang);
        core->SetRequestField("MITTE", mitte);
        core->SetRequestField("ENDE", ende);
        core->Save();
        core->FocusChanged();
        return core->Antraege().FieldByName("GUID")->AsString();
    }

    // Answers the core's questions in place of the message responder, when set before Open.
    std::function<bool(const QString &caption, const QString &question)> ask;
    // Run before and after the library handles each command text of the core opened next (the
    // server may fail right then).
    std::function<void(const QString &commands)> beforeBooking, afterBooking;

    void SubmitAnswering(int answer)
    {
        msgs.Answer(answer);
        core->Submit();
    }

    // Focuses the leader's row of the request and the group.
    void FocusLeaderRow(const QString &guid, const char *group)
    {
        ASSERT_TRUE(core->MoveToRow(core->Antraege().FindRecord("GUID;G_GUID", QVariantList{guid, group})));
        core->FocusChanged();
    }

    int Status(const QString &guid)
    {
        return ToInt(Value("SELECT STATUS FROM ZT_ANTRAG WHERE GUID = :G", "STATUS", "G", guid));
    }
    int Bookings(const QString &guid) { return Count("FROM ZT_BUCHUNG WHERE ANTRAG = :G", "G", guid); }

    // A second window of the signed-on person, beside the first.
    std::unique_ptr<TZTAntragCore> OpenSecond()
    {
        TZTAntragContext context;
        context.Berechnung = &berechnung;
        context.SetBuchungen = [this](const QString &commands) {
            sent << commands;
            berechnung.Berech_SetBuchungen(commands);
        };
        auto second = std::make_unique<TZTAntragCore>(context);
        second->FormCreate();
        return second;
    }

    // A stored request of 2001 (or of pnr), written as another workstation would have left it.
    static QString StoredRequest(int status, int von, int bis, int anfang = 0, int ende = 0, int pnr = 2001)
    {
        const QString guid = TsCustomTable::NewGuid();
        Exec("INSERT INTO ZT_ANTRAG (GUID, PERSONALNR, VOM, ZEITART, VON, BIS, STATUS, ANFANG, MITTE, ENDE) "
             "VALUES (:G, :P, :VOM, \"U\", :VON, :BIS, :S, :A, 0, :E)",
             "G;P;VOM;VON;BIS;S;A;E",
             QVariantList{guid, pnr, QVariant::fromValue(Date()), QVariant::fromValue(TDateTime(Date() + von)),
                          QVariant::fromValue(TDateTime(Date() + bis)), status, anfang, ende});
        return guid;
    }

    // Locates the request in the list and moves the focus there, as a click would.
    void Focus(const QString &guid, TZTAntragCore *c = nullptr)
    {
        c = c ? c : core.get();
        ASSERT_TRUE(c->MoveToRow(c->Antraege().FindRecord("GUID", guid))) << guid.toStdString();
        c->FocusChanged();
    }

    // A column of the loaded per-day check on that day.
    QString CheckValue(TDateTime day, const char *field) const
    {
        const TsTable &check = core->Check();
        const int row = check.FindRecord("DATUM", QVariant::fromValue(day));
        return row < 0 ? QStringLiteral("<no row>") : check.RecordText(row, check.FieldByName(field)->Index(), false);
    }

    int Decisions(const QString &guid) { return Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", guid); }

    std::unique_ptr<TZTAntragCore> core;
    QStringList sent;
};

