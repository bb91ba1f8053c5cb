#include <QSignalSpy>

#include "leave/antragcore.h"
#include "leavefixture.h"

namespace {

class AntragCoreTest : public LeaveFixture
{
protected:
    // The window's core as the person would open it; every command is recorded and booked.
    TZTAntragCore &Open(int pnr)
    {
        BasisDef.SetVarInt("PersonalNr", pnr);
        TZTAntragContext context;
        context.SetBuchungen = [this](const QString &commands) {
            sent << commands;
            ZTBerechnung.Berech_SetBuchungen(commands);
        };
        core = std::make_unique<TZTAntragCore>(context);
        core->FormCreate();
        return *core;
    }

    // A created request of the signed-on employee from tomorrow on over days days.
    QString NewRequest(int days, int anfang = 0, int mitte = 0, int ende = 0)
    {
        core->NewRequest();
        TsTable *a = core->TA_Antrag;
        a->Edit();
        a->FieldByName("BIS")->SetAsDateTime(Date() + days);
        a->FieldByName("ANFANG")->SetAsInteger(anfang);
        a->FieldByName("MITTE")->SetAsInteger(mitte);
        a->FieldByName("ENDE")->SetAsInteger(ende);
        core->Save();
        core->FocusChanged();
        return a->FieldByName("GUID")->AsString();
    }

    void SubmitAnswering(int answer)
    {
        msgs.Answer(answer);
        core->Submit();
    }

    // Focuses the leader's row of the request and the group.
    void FocusLeaderRow(const QString &guid, const char *group)
    {
        ASSERT_TRUE(core->TA_Antrag->Locate("GUID;G_GUID", QVariantList{guid, group}));
        core->FocusChanged();
    }

    int Status(const QString &guid)
    {
        return ToInt(Value("SELECT STATUS FROM ZT_ANTRAG WHERE GUID = :G", "STATUS", "G", guid));
    }
    int Bookings(const QString &guid) { return Count("FROM ZT_BUCHUNG WHERE ANTRAG = :G", "G", guid); }

    std::unique_ptr<TZTAntragCore> core;
    QStringList sent;
};

TEST_F(AntragCoreTest, RolesDecideTheView)
{
    struct Case {
        int pnr;
        TAntragView view;
        bool ansicht;
        const char *caption;
    } cases[] = {
        {2005, TAntragView::Vorgesetzter, true, "Antrag <Gruppenleiter / Stellvertreter>"},  // both roles
        {2002, TAntragView::Vorgesetzter, false, "Antrag <Gruppenleiter / Stellvertreter>"}, // only leads
        {2001, TAntragView::Mitarbeiter, false, "Antrag <Mitarbeiter>"},                     // only member
    };
    for (const Case &c : cases) {
        Open(c.pnr);
        EXPECT_EQ(core->View(), c.view) << c.pnr;
        EXPECT_EQ(core->Roles().ansichtVisible, c.ansicht) << c.pnr;
        EXPECT_EQ(core->Caption(), c.caption) << c.pnr;
        EXPECT_TRUE(core->FormShow()) << c.pnr;
    }
    EXPECT_TRUE(msgs.messages.empty());

    Open(2009);
    QSignalSpy closing(core.get(), &TZTAntragCore::CloseRequested);
    EXPECT_EQ(core->View(), TAntragView::None);
    EXPECT_FALSE(core->FormShow());
    EXPECT_EQ(closing.count(), 1);
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "!");
    EXPECT_EQ(msgs.Last().text, "Die Angemeldetet Personalnummer gehört keiner Gruppe an und ist auch kein Vorgesetzter "
                                "oder Stellvertreter.\r\nDaher können keine Anträge erstellt oder bearbeitet werden!");
}

TEST_F(AntragCoreTest, NewRequestIsStoredAtOnceAndKeepsItsSpan)
{
    Open(2001);
    core->NewRequest();
    TsTable *a = core->TA_Antrag;
    EXPECT_FALSE(core->Editing());
    const QString guid = a->FieldByName("GUID")->AsString();
    const QVariant row = Exec("SELECT * FROM ZT_ANTRAG WHERE GUID = :G", "G", guid);
    EXPECT_EQ(VarField(row, "STATUS").toString(), "0");
    EXPECT_EQ(VarField(row, "ZEITART").toString(), "U");
    EXPECT_EQ(VarField(row, "PERSONALNR").toString(), "2001");
    EXPECT_EQ(ToDateTime(VarField(row, "VON")), Date() + 1);
    EXPECT_EQ(ToDateTime(VarField(row, "BIS")), Date() + 1);
    EXPECT_EQ(ToDateTime(VarField(row, "VOM")), Date());
    EXPECT_TRUE(core->Buttons().abgeben);
    EXPECT_TRUE(core->Buttons().editable);

    // 60 days apart is accepted; 61 pulls the other date onto the changed one, in both directions.
    a->Edit();
    a->FieldByName("BIS")->SetAsDateTime(Date() + 61);
    EXPECT_EQ(a->FieldByName("VON")->AsDateTime(), Date() + 1);
    a->FieldByName("BIS")->SetAsDateTime(Date() + 62);
    EXPECT_EQ(a->FieldByName("VON")->AsDateTime(), Date() + 62);
    a->FieldByName("VON")->SetAsDateTime(Date() + 1);
    EXPECT_EQ(a->FieldByName("BIS")->AsDateTime(), Date() + 1);
    core->CancelEdit();
    EXPECT_EQ(a->FieldByName("BIS")->AsDateTime(), Date() + 1);

    // The list hint names the person; a person unknown to the master data gets none.
    EXPECT_TRUE(core->Hint(0).startsWith("Mitarbeiter : 2001 <Person 2001>\r\nGestellt am : " + DateToStr(Date())));
    Exec("DELETE FROM CM_PERSONAL WHERE PERSONALNR = 2001");
    EXPECT_EQ(core->Hint(0), "");
}

TEST_F(AntragCoreTest, LifecycleOfAMemberOfTwoGroups)
{
    Open(2001);
    const QString guid = NewRequest(3, 2, 1, 3);  // tomorrow .. in three days

    // Submission: three commands, one decision row per group, one message per leader and deputy.
    SubmitAnswering(mrYes);
    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(msgs.Last().kind, "?JN");
    EXPECT_EQ(msgs.Last().text, "Nachricht an alle Vorgesetzte verschicken und entsprechende Buchungen generrieren?");
    const QString d1 = DateToStr(Date() + 1), d2 = DateToStr(Date() + 2), d3 = DateToStr(Date() + 3);
    const QString head = "Typ=auto|Personalnr=2001|Datum=" + d1;
    const QString tail = "|Zeitart=U|Quelle=PC-TEST|Aendbed=tester|Antrag=" + guid;
    EXPECT_EQ(sent, QStringList({head + "|vonDatum=" + d1 + "|bisDatum=" + d1 + "|Tage=1111111|AutoBuchTyp=2" + tail
                                     + "|ZT_INFO=1",
                                 head + "|vonDatum=" + d2 + "|bisDatum=" + d2 + "|Tage=1111111|AutoBuchTyp=2" + tail,
                                 head + "|vonDatum=" + d3 + "|bisDatum=" + d3 + "|Tage=1111111|AutoBuchTyp=2" + tail
                                     + "|ZT_INFO=2"}));
    EXPECT_EQ(Status(guid), 1);
    EXPECT_EQ(Bookings(guid), 3);
    EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND STATUS = \"\"", "G", guid), 2);
    for (int leader : {2002, 2003, 2004})
        EXPECT_EQ(Count("FROM ZT_NACHRICHTEN WHERE PERSONALNR = :P AND TYP = 1 AND ERINNERN = \"1\"", "P", leader), 1)
            << leader;
    EXPECT_EQ(Count("FROM ZT_NACHRICHTEN"), 3);
    // At once the request can neither be submitted again nor edited.
    EXPECT_FALSE(core->Buttons().abgeben);
    EXPECT_TRUE(core->Buttons().zurueckziehen);
    EXPECT_FALSE(core->Buttons().editable);
    sent.clear();
    msgs.Clear();
    core->Submit();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", guid), 2);

    // The first group approves: still waiting for the second. The leader's reminder is cleared.
    Open(2002);
    EXPECT_EQ(Value("SELECT ERINNERN FROM ZT_NACHRICHTEN WHERE PERSONALNR = 2002", "ERINNERN"), "0");
    FocusLeaderRow(guid, kG1);
    EXPECT_TRUE(core->Buttons().genehmigen);
    core->Approve();
    EXPECT_EQ(Status(guid), 1);
    EXPECT_EQ(Value("SELECT STATUS FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND MG_GUID = :M", "STATUS", "G;M",
                    QVariantList{guid, kG1}),
              "2");
    EXPECT_EQ(Value("SELECT PERSONALNR FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND MG_GUID = :M", "PERSONALNR",
                    "G;M", QVariantList{guid, kG1}),
              "2002");
    EXPECT_EQ(core->TA_Antrag->FieldByName("GUID")->AsString(), guid);  // located again
    EXPECT_FALSE(core->Buttons().genehmigen);                           // own group decided
    EXPECT_EQ(Count("FROM ZT_BUCHUNG WHERE ANTRAG = :G AND FREIGABEVON IS NULL", "G", guid), 3);

    // The second approves: approved, bookings released.
    Open(2003);
    FocusLeaderRow(guid, kG2);
    core->Approve();
    EXPECT_EQ(Status(guid), 2);
    EXPECT_EQ(Count("FROM ZT_BUCHUNG WHERE ANTRAG = :G AND FREIGABEVON = \"tester\" AND FREIGABEAM IS NOT NULL", "G",
                    guid),
              3);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();

    // Deleting an approved request is refused.
    Open(2001);
    ASSERT_TRUE(core->TA_Antrag->Locate("GUID", guid));
    core->FocusChanged();
    core->DeleteRequest();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Es können nur Anträge die erstellt oder zurückgezogen sind gelöscht werden!");
    EXPECT_EQ(Status(guid), 2);

    // Withdrawal: one call deletes every booking; decisions gone; status 4.
    QStringList bookingIds;
    for (int i = 1; i <= 3; ++i)
        bookingIds << Value("SELECT GUID FROM ZT_BUCHUNG WHERE ANTRAG = :G AND DATUM = :D", "GUID", "G;D",
                            QVariantList{guid, QVariant::fromValue(TDateTime(Date() + i))});
    sent.clear();
    msgs.Clear();
    msgs.Answer(mrYes);
    core->Withdraw();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Alle Vorgesetzte und Stellvertreter informieren und entsprechende Buchugen löschen?");
    ASSERT_EQ(sent.size(), 1);
    QString expected;
    for (int i = 0; i < 3; ++i)
        expected += "TYP=ID_Loeschen|Personalnr=2001|ID=" + bookingIds[i] + "|DATUM=" + DateToStr(Date() + 1 + i) + "\r\n";
    EXPECT_EQ(sent[0], expected);
    EXPECT_EQ(Status(guid), 4);
    EXPECT_EQ(Bookings(guid), 0);
    EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", guid), 0);
    EXPECT_TRUE(core->Buttons().abgeben);

    // Deletion of the withdrawn request.
    msgs.Clear();
    msgs.Answer(mrYes);
    core->DeleteRequest();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Diesen Antrag löschen?");
    EXPECT_TRUE(msgs.sounds.empty());
    EXPECT_EQ(Count("FROM ZT_ANTRAG WHERE GUID = :G", "G", guid), 0);
}

TEST_F(AntragCoreTest, OpenEndedMembershipStillGetsItsDecisionRow)
{
    // A membership without dates is open on both ends (the per-day check reads it so): its group
    // must decide too, or the request could never be decided.
    Exec("UPDATE ZT_MG SET ABDATUM = NULL, BISDATUM = NULL WHERE SATZART = \"B\" AND PARENT = :G AND PERSONALNR = 2001",
         "G", kG2);
    Open(2001);
    const QString guid = NewRequest(3, 2, 1, 3);
    SubmitAnswering(mrYes);
    EXPECT_EQ(Status(guid), 1);
    EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", guid), 2);
    EXPECT_EQ(Count("FROM ZT_NACHRICHTEN WHERE PERSONALNR = 2003 AND TYP = 1"), 1);
}

TEST_F(AntragCoreTest, RejectionRemovesAllBookings)
{
    Open(2001);
    const QString guid = NewRequest(2);
    SubmitAnswering(mrYes);
    EXPECT_EQ(Bookings(guid), 2);
    // A second submission later only sets the reminder again.
    Exec("UPDATE ZT_NACHRICHTEN SET ERINNERN = \"0\"");

    Open(2003);
    FocusLeaderRow(guid, kG2);
    sent.clear();
    core->Reject();
    EXPECT_EQ(Status(guid), 3);
    EXPECT_EQ(Bookings(guid), 0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].count("\r\n"), 2);
    EXPECT_EQ(core->TA_Antrag->FieldByName("STATUS")->AsInteger(), 3);
    EXPECT_FALSE(core->Buttons().genehmigen);

    // The other group can no longer decide.
    Open(2002);
    FocusLeaderRow(guid, kG1);
    EXPECT_FALSE(core->Buttons().genehmigen);

    // Withdrawn and submitted again: fresh decisions, messages only reminded again.
    Open(2001);
    ASSERT_TRUE(core->TA_Antrag->Locate("GUID", guid));
    core->FocusChanged();
    EXPECT_FALSE(core->Buttons().abgeben);
    msgs.Answer(mrYes);
    sent.clear();
    core->Withdraw();
    EXPECT_TRUE(sent.isEmpty());  // no bookings left: nothing sent
    msgs.Answer(mrYes);
    core->Submit();
    EXPECT_EQ(Status(guid), 1);
    EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND STATUS = \"\"", "G", guid), 2);
    EXPECT_EQ(Count("FROM ZT_NACHRICHTEN"), 3);
    EXPECT_EQ(Count("FROM ZT_NACHRICHTEN WHERE ERINNERN = \"1\""), 3);
}

TEST_F(AntragCoreTest, RefusalsWriteNothing)
{
    // Minimum staffing not met on both days: one message with two lines. The status page is in
    // front, so no page has loaded the check of this request.
    Open(2006);
    core->SetPage(TZTAntragCore::Page::StatusJeGruppe);
    const QString guid = NewRequest(2);
    EXPECT_FALSE(core->TA_Check->Active());
    SubmitAnswering(mrYes);
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "!");
    EXPECT_EQ(msgs.Last().text, "Antrag nicht möglich, da die Minimalbesetzung am " + DateToStr(Date() + 1)
                                    + " nicht erfüllt ist!\r\nAntrag nicht möglich, da die Minimalbesetzung am "
                                    + DateToStr(Date() + 2) + " nicht erfüllt ist!\r\n");
    EXPECT_EQ(msgs.sounds, std::vector<TSound>{TSound::Warning});

    // Start today: refused with the date of tomorrow.
    Open(2001);
    const QString today = NewRequest(1);
    core->TA_Antrag->Edit();
    core->TA_Antrag->FieldByName("VON")->SetAsDateTime(Date());
    core->Save();
    msgs.Clear();
    core->Submit();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Dieser Antrag kann nicht abgegeben werden, da sich das Anfangsdatum vor dem "
                                    + DateToStr(Date() + 1) + " befindet!");

    // Answer No.
    core->TA_Antrag->Edit();
    core->TA_Antrag->FieldByName("VON")->SetAsDateTime(Date() + 1);
    core->Save();
    SubmitAnswering(mrNo);

    EXPECT_TRUE(sent.isEmpty());
    for (const QString &g : {guid, today}) {
        EXPECT_EQ(Status(g), 0);
        EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", g), 0);
        EXPECT_EQ(Bookings(g), 0);
    }
    EXPECT_EQ(Count("FROM ZT_NACHRICHTEN"), 0);
}

TEST_F(AntragCoreTest, LateDecisionIsRefused)
{
    Open(2001);
    const QString guid = NewRequest(1);
    SubmitAnswering(mrYes);
    Open(2002);
    FocusLeaderRow(guid, kG1);
    ASSERT_TRUE(core->Buttons().genehmigen);

    // Meanwhile the employee withdraws at another workstation.
    Exec("DELETE FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", guid);
    Exec("UPDATE ZT_ANTRAG SET STATUS = 4 WHERE GUID = :G", "G", guid);
    msgs.Clear();
    core->Approve();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "!");
    EXPECT_EQ(msgs.Last().text, QString::fromUtf8(AntragText::NichtMehrOffen));
    EXPECT_EQ(Status(guid), 4);
    EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", guid), 0);
    EXPECT_TRUE(core->TA_Antrag->IsEmpty());  // reloaded: withdrawn requests are not listed
}

TEST_F(AntragCoreTest, OverallStatusFollowsTheRequestNotTheList)
{
    Open(2001);
    const QString guid = NewRequest(1);
    SubmitAnswering(mrYes);
    Exec("UPDATE ZT_ANTRAG_STATUS SET STATUS = \"2\" WHERE A_GUID = :G", "G", guid);
    Open(2002);
    core->TA_Antrag->Close();  // the request cannot be located in the list
    core->UpdateOverallStatus(guid);
    EXPECT_EQ(Status(guid), 2);
    EXPECT_EQ(Count("FROM ZT_BUCHUNG WHERE ANTRAG = :G AND FREIGABEVON = \"tester\"", "G", guid), 1);
}

}  // namespace
