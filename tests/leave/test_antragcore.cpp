#include <QSignalSpy>

#include "antragcorefixture.h"
#include "dataaccess/tstable.h"

namespace {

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
    const TsTable *a = &core->Antraege();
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
    core->SetRequestField("BIS", QVariant::fromValue(TDateTime(Date() + 61)));
    EXPECT_EQ(a->FieldByName("VON")->AsDateTime(), Date() + 1);
    core->SetRequestField("BIS", QVariant::fromValue(TDateTime(Date() + 62)));
    EXPECT_EQ(a->FieldByName("VON")->AsDateTime(), Date() + 62);
    core->SetRequestField("VON", QVariant::fromValue(TDateTime(Date() + 1)));
    EXPECT_EQ(a->FieldByName("BIS")->AsDateTime(), Date() + 1);
    core->CancelEdit();
    EXPECT_EQ(a->FieldByName("BIS")->AsDateTime(), Date() + 1);

    // The list hint names the person; a person unknown to the master data gets none.
    EXPECT_TRUE(core->Hint(0).startsWith("Mitarbeiter : 2001 <Person 2001>\r\nGestellt am : " + DateToStr(Date())));
    Exec("DELETE FROM CM_PERSONAL WHERE PERSONALNR = 2001");
    EXPECT_EQ(core->Hint(0), "");
}

// Today is the window's: a clock in the context decides the dates of a new request, whatever
// the program's clock says.
TEST_F(AntragCoreTest, TodayComesFromTheContext)
{
    const QDateTime later = QDateTime::currentDateTime().addDays(20);
    Open(2001, [later] { return later; });
    core->NewRequest();
    const QVariant row = Exec("SELECT * FROM ZT_ANTRAG WHERE GUID = :G", "G", core->Antraege().FieldByName("GUID")->AsString());
    EXPECT_EQ(ToDateTime(VarField(row, "VOM")), Date() + 20);
    EXPECT_EQ(ToDateTime(VarField(row, "VON")), Date() + 21);
    EXPECT_EQ(ToDateTime(VarField(row, "BIS")), Date() + 21);
}

// A field changes only in the person's own created request: once submitted, or in the leader's
// view, the stored request stays as it is.
TEST_F(AntragCoreTest, RequestFieldsChangeOnlyWhileEditable)
{
    Open(2001);
    const QString guid = NewRequest(2);
    EXPECT_TRUE(core->CanEditRequest());
    core->SetRequestField("TEXT", "Sommer");
    EXPECT_TRUE(core->Editing());
    ASSERT_TRUE(core->Save());
    EXPECT_EQ(Value("SELECT TEXT FROM ZT_ANTRAG WHERE GUID = :G", "TEXT", "G", guid), "Sommer");

    SubmitAnswering(mrYes);
    ASSERT_EQ(Status(guid), 1);
    EXPECT_FALSE(core->CanEditRequest());
    core->SetRequestField("TEXT", "Herbst");
    EXPECT_FALSE(core->Editing());
    EXPECT_EQ(Value("SELECT TEXT FROM ZT_ANTRAG WHERE GUID = :G", "TEXT", "G", guid), "Sommer");
}

// The core asks through the handler of its context, so it needs no dialog: a No keeps the
// request as it is, a Yes goes on.
TEST_F(AntragCoreTest, QuestionsGoToTheAskHandler)
{
    QStringList asked;
    bool answer = false;
    ask = [&](const QString &caption, const QString &question) {
        asked << caption + ": " + question;
        return answer;
    };
    Open(2001);
    const QString guid = NewRequest(2);
    core->Submit();
    EXPECT_EQ(Status(guid), 0);
    answer = true;
    core->Submit();
    EXPECT_EQ(Status(guid), 1);
    const QString question = "Antrag <Mitarbeiter>: " + QString::fromUtf8(AntragText::AbgebenFrage);
    EXPECT_EQ(asked, (QStringList{question, question}));
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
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
    EXPECT_EQ(core->Antraege().FieldByName("GUID")->AsString(), guid);  // located again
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
    ASSERT_TRUE(core->MoveToRow(core->Antraege().FindRecord("GUID", guid)));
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
    EXPECT_EQ(core->Antraege().FieldByName("STATUS")->AsInteger(), 3);
    EXPECT_FALSE(core->Buttons().genehmigen);

    // The other group can no longer decide.
    Open(2002);
    FocusLeaderRow(guid, kG1);
    EXPECT_FALSE(core->Buttons().genehmigen);

    // Withdrawn and submitted again: fresh decisions, messages only reminded again.
    Open(2001);
    ASSERT_TRUE(core->MoveToRow(core->Antraege().FindRecord("GUID", guid)));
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
    EXPECT_FALSE(core->Check().Active());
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
    core->SetRequestField("VON", QVariant::fromValue(TDateTime(Date())));
    core->Save();
    msgs.Clear();
    core->Submit();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Dieser Antrag kann nicht abgegeben werden, da sich das Anfangsdatum vor dem "
                                    + DateToStr(Date() + 1) + " befindet!");

    // Answer No.
    core->SetRequestField("VON", QVariant::fromValue(TDateTime(Date() + 1)));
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

// A deputy who is also a member of the group they lead cannot decide their own request: no
// button for it, and a decision asked all the same is refused with a German reason.
TEST_F(AntragCoreTest, NobodyDecidesTheirOwnRequest)
{
    Exec("INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) "
         "VALUES (:G, \"B\", :PARENT, 2004, \"01.01.2000\", \"31.12.2999\")",
         "G;PARENT", QVariantList{TsCustomTable::NewGuid(), kG1});
    Open(2004);
    core->SetView(TAntragView::Mitarbeiter);
    const QString guid = NewRequest(1);
    SubmitAnswering(mrYes);
    ASSERT_EQ(Status(guid), 1) << msgs.Texts().join('\n').toStdString();
    Open(2004);
    core->SetView(TAntragView::Vorgesetzter);
    FocusLeaderRow(guid, kG1);
    EXPECT_FALSE(core->Buttons().genehmigen);
    msgs.Clear();
    core->Approve();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Über einen eigenen Antrag entscheidet ein anderer Vorgesetzter oder Vertreter.");
    EXPECT_EQ(Status(guid), 1);
    EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND STATUS = \"\"", "G", guid), 1);
    // The group's leader decides it.
    Open(2002);
    FocusLeaderRow(guid, kG1);
    EXPECT_TRUE(core->Buttons().genehmigen);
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
    EXPECT_EQ(msgs.Last().text, QString::fromUtf8(AntragText::InzwischenGeaendert));
    EXPECT_EQ(Status(guid), 4);
    EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", guid), 0);
    EXPECT_TRUE(core->Antraege().IsEmpty());  // reloaded: withdrawn requests are not listed
}

TEST_F(AntragCoreTest, OverallStatusFollowsTheRequestNotTheList)
{
    Open(2001);
    const QString guid = NewRequest(1);
    SubmitAnswering(mrYes);
    Exec("UPDATE ZT_ANTRAG_STATUS SET STATUS = \"2\" WHERE A_GUID = :G", "G", guid);
    Open(2002);
    TZTAntragContext context;
    context.Berechnung = &berechnung;
    context.SetBuchungen = [this](const QString &commands) { berechnung.Berech_SetBuchungen(commands); };
    TZTAntragCore unopened(context);  // its list never opened: the request cannot be located there
    unopened.UpdateOverallStatus(guid);
    EXPECT_EQ(Status(guid), 2);
    EXPECT_EQ(Count("FROM ZT_BUCHUNG WHERE ANTRAG = :G AND FREIGABEVON = \"tester\"", "G", guid), 1);
}

TEST_F(AntragCoreTest, OverlappingRequestsAreRefusedByStatus)
{
    // Another request of 2001 over tomorrow and the day after, in each status; the new one asks
    // for the day after tomorrow.
    struct Case {
        int status;
        bool refused;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}};
    Open(2001);
    for (const Case &c : cases) {
        Exec("DELETE FROM ZT_ANTRAG");
        const QString other = StoredRequest(c.status, 1, 2);
        Open(2001);
        const QString guid = NewRequest(3);  // tomorrow .. in three days
        msgs.Clear();
        sent.clear();
        core->SetRequestField("VON", QVariant::fromValue(TDateTime(Date() + 2)));
        const QString refusal = "Der Antrag überschneidet sich mit dem Antrag vom " + DateToStr(Date() + 1) + " bis "
                                + DateToStr(Date() + 2) + " (" + StatusListText(c.status) + ").";
        EXPECT_EQ(core->Save(), !c.refused) << c.status;
        if (c.refused) {
            ASSERT_EQ(msgs.messages.size(), 1u) << c.status;
            EXPECT_EQ(msgs.Last().kind, "!");
            EXPECT_EQ(msgs.Last().text, refusal);
            EXPECT_TRUE(core->Editing());  // nothing typed is lost
            EXPECT_EQ(ToDateTime(VarField(Exec("SELECT VON FROM ZT_ANTRAG WHERE GUID = :G", "G", guid), "VON")),
                      Date() + 1);
            core->CancelEdit();
            // Submitting the stored span is refused the same way, before anything is booked.
            msgs.Clear();
            SubmitAnswering(mrYes);
            EXPECT_EQ(msgs.Texts(), QStringList{refusal});
            EXPECT_TRUE(sent.isEmpty()) << c.status;
            EXPECT_EQ(Status(guid), 0);
        } else {
            EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
            SubmitAnswering(mrYes);
            EXPECT_EQ(Status(guid), 1) << c.status;
        }
        EXPECT_EQ(Status(other), c.status);
    }
}

TEST_F(AntragCoreTest, HalfDaysOfOneDayShareIt)
{
    // Morning of tomorrow submitted; the afternoon of the same day is a request of its own.
    Open(2001);
    const QString morning = NewRequest(1, ttSchichtanfang);
    SubmitAnswering(mrYes);
    ASSERT_EQ(Status(morning), 1);
    const QString afternoon = NewRequest(1, ttSchichtende);
    msgs.Clear();
    // The per-day check still checks the day: its other half is free.
    core->ReloadCheck();
    EXPECT_EQ(CheckValue(Date() + 1, "BUCHEN"), "1");
    SubmitAnswering(mrYes);
    EXPECT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(Status(afternoon), 1);
    for (const auto &[guid, half] : {std::pair{morning, "1"}, std::pair{afternoon, "2"}}) {
        EXPECT_EQ(Value("SELECT STD FROM ZT_BUCHUNG WHERE ANTRAG = :G", "STD", "G", guid), "14400");
        EXPECT_EQ(Value("SELECT ZT_INFO FROM ZT_BUCHUNG WHERE ANTRAG = :G", "ZT_INFO", "G", guid), half);
    }
    // Now the day is full: a third request for it is refused; the check says so too.
    const QString third = NewRequest(1, ttHalberTag);
    core->ReloadCheck();
    EXPECT_EQ(CheckValue(Date() + 1, "BUCHEN"), "0");
    // Withdrawing the morning books nothing of the afternoon away.
    ASSERT_NO_FATAL_FAILURE(Focus(morning));
    msgs.Answer(mrYes);
    core->Withdraw();
    EXPECT_EQ(Bookings(morning), 0);
    EXPECT_EQ(Bookings(afternoon), 1);
    Q_UNUSED(third);
}

TEST_F(AntragCoreTest, StaleWindowIsRefused)
{
    Open(2001);
    const QString guid = NewRequest(2);
    std::unique_ptr<TZTAntragCore> stale = OpenSecond();
    ASSERT_NO_FATAL_FAILURE(Focus(guid, stale.get()));

    // Submitted in the first window: the second still shows it created and may not delete it.
    SubmitAnswering(mrYes);
    ASSERT_EQ(Status(guid), 1);
    msgs.Clear();
    msgs.Answer(mrYes);
    stale->DeleteRequest();
    EXPECT_EQ(msgs.Texts(), QStringList({"Diesen Antrag löschen?", QString::fromUtf8(AntragText::InzwischenGeaendert)}));
    EXPECT_EQ(Status(guid), 1);
    EXPECT_EQ(Decisions(guid), 2);
    EXPECT_EQ(Bookings(guid), 2);
    // It reloaded: the request shows as it is stored.
    EXPECT_EQ(stale->FocusedRequest().Status, 1);
    EXPECT_TRUE(stale->Buttons().zurueckziehen);

    // Deleted in the first window after its withdrawal: the second may not submit it, and books nothing.
    msgs.Answer(mrYes);
    core->Withdraw();
    ASSERT_EQ(Status(guid), 4);
    stale->FocusChanged();
    EXPECT_EQ(stale->FocusedRequest().Status, 1);  // its list is older again
    const QString created = NewRequest(1);
    std::unique_ptr<TZTAntragCore> older = OpenSecond();
    ASSERT_NO_FATAL_FAILURE(Focus(created, older.get()));
    msgs.Answer(mrYes);
    core->DeleteRequest();
    ASSERT_EQ(Count("FROM ZT_ANTRAG WHERE GUID = :G", "G", created), 0);
    sent.clear();
    msgs.Clear();
    msgs.Answer(mrYes);
    older->Submit();
    EXPECT_EQ(msgs.Texts().last(), QString::fromUtf8(AntragText::InzwischenGeaendert));
    EXPECT_TRUE(sent.isEmpty()) << sent.join('\n').toStdString();
    EXPECT_EQ(Count("FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", created), 0);
    EXPECT_EQ(Count("FROM ZT_NACHRICHTEN WHERE ERINNERN = \"1\""), 3);  // from the first submission only

    // A withdrawal in the stale window of a request withdrawn already: refused too.
    msgs.Clear();
    msgs.Answer(mrYes);
    stale->Withdraw();
    EXPECT_EQ(msgs.Texts().last(), QString::fromUtf8(AntragText::InzwischenGeaendert));
    EXPECT_EQ(Status(guid), 4);
}

TEST_F(AntragCoreTest, SubmissionReplacesDecisionRowsLeftBehind)
{
    // Rows an earlier failed submission left: the retry replaces them.
    Open(2001);
    const QString guid = NewRequest(1);
    Exec("INSERT INTO ZT_ANTRAG_STATUS (A_GUID, MG_GUID, STATUS) VALUES (:G, :M, \"\")", "G;M",
         QVariantList{guid, kG1});
    SubmitAnswering(mrYes);
    EXPECT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(Status(guid), 1);
    EXPECT_EQ(Decisions(guid), 2);
}

TEST_F(AntragCoreTest, SpanBeforeItsStartIsRefusedAtSave)
{
    Open(2001);
    const QString guid = NewRequest(3);
    core->SetRequestField("BIS", QVariant::fromValue(TDateTime(Date())));
    msgs.Clear();
    ASSERT_FALSE(core->Save());
    EXPECT_EQ(msgs.Texts(), QStringList{"Das Datum \"Bis\" liegt vor dem Datum \"Ab\". Bitte den Zeitraum korrigieren."});
    EXPECT_EQ(msgs.Last().kind, "!");
    EXPECT_TRUE(core->Editing());
    EXPECT_EQ(ToDateTime(VarField(Exec("SELECT BIS FROM ZT_ANTRAG WHERE GUID = :G", "G", guid), "BIS")), Date() + 3);
    // Corrected, it is stored.
    core->SetRequestField("BIS", QVariant::fromValue(TDateTime(Date() + 2)));
    EXPECT_TRUE(core->Save());
    EXPECT_EQ(ToDateTime(VarField(Exec("SELECT BIS FROM ZT_ANTRAG WHERE GUID = :G", "G", guid), "BIS")), Date() + 2);
}

TEST_F(AntragCoreTest, MoreThanTheRestIsAskedFirst)
{
    // One and a half days left this year; the request takes three.
    for (int year : {YearOf(Date()), YearOf(Date()) + 1})
        Exec("INSERT INTO ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR, VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT) "
             "VALUES (\"U\", 2001, :J, 0, 1.5, 0, 0, 0)",
             "J", year);
    Open(2001);
    const QString guid = NewRequest(3);
    const QString question = "Der Antrag übersteigt den Resturlaub um 1,5 Tage. Trotzdem abgeben?";
    SubmitAnswering(mrNo);
    EXPECT_EQ(msgs.Texts(), QStringList{question});
    EXPECT_EQ(msgs.Last().kind, "?JN");
    EXPECT_EQ(Status(guid), 0);
    EXPECT_TRUE(sent.isEmpty());
    msgs.Clear();
    msgs.Answer(mrYes);
    SubmitAnswering(mrYes);
    EXPECT_EQ(msgs.Texts(),
              QStringList({question, "Nachricht an alle Vorgesetzte verschicken und entsprechende Buchungen generrieren?"}));
    EXPECT_EQ(Status(guid), 1);
}

TEST_F(AntragCoreTest, WithdrawalWritesNoMessage)
{
    // The leaders are not told of a withdrawal: the request drops out of their list.
    struct Case {
        const char *name;
        std::function<void(AntragCoreTest &, const QString &)> before;  // brings the request into its status
    } cases[] = {
        {"submitted", [](AntragCoreTest &, const QString &) {}},
        {"approved",
         [](AntragCoreTest &, const QString &g) {
             Exec("UPDATE ZT_ANTRAG_STATUS SET STATUS = \"2\" WHERE A_GUID = :G", "G", g);
             Exec("UPDATE ZT_ANTRAG SET STATUS = 2 WHERE GUID = :G", "G", g);
         }},
        {"rejected",
         [](AntragCoreTest &, const QString &g) {
             Exec("UPDATE ZT_ANTRAG_STATUS SET STATUS = \"1\" WHERE A_GUID = :G", "G", g);
             Exec("UPDATE ZT_ANTRAG SET STATUS = 3 WHERE GUID = :G", "G", g);
         }},
    };
    const auto messages = [] {
        QStringList rows;
        TsTransactionScope scope;
        for (const QVariantHash &row : scope.Rows("SELECT * FROM ZT_NACHRICHTEN ORDER BY GUID")) {
            QStringList values;
            for (const char *column : {"GUID", "PERSONALNR", "NACHRICHT", "ERINNERN", "TYP", "SATZUUID", "AENDBED",
                                       "AENDDATUM", "CREATEBED", "CREATEDATUM"})
                values << row.value(column).toString();
            rows << values.join('|');
        }
        return rows;
    };
    for (const Case &c : cases) {
        Exec("DELETE FROM ZT_ANTRAG");
        Open(2001);
        const QString guid = NewRequest(1);
        SubmitAnswering(mrYes);
        c.before(*this, guid);
        Exec("UPDATE ZT_NACHRICHTEN SET ERINNERN = \"0\"");  // the leaders have looked
        const QStringList before = messages();
        ASSERT_EQ(before.size(), 3) << c.name;
        Open(2001);
        ASSERT_NO_FATAL_FAILURE(Focus(guid));
        msgs.Answer(mrYes);
        core->Withdraw();
        EXPECT_EQ(Status(guid), 4) << c.name;
        EXPECT_EQ(messages(), before) << c.name;
    }
}

TEST_F(AntragCoreTest, AuditColumnsAreWrittenWhereTheTableHasThem)
{
    // The same life cycle on the tables as they are and on an installation whose request and
    // decision tables have no audit columns and no default for the decision.
    struct Case {
        const char *name;
        bool audit;
    } cases[] = {{"with audit columns", true}, {"without audit columns", false}};
    for (const Case &c : cases) {
        core.reset();
        berechnung.Unload();
        db = std::make_unique<TestDatabase>(DatabaseOptions());
        BasisDef.SetDefaultDatabase(&db->Db());
        berechnung.SetLoadParameters("tester", "STECHKONSOLE", LibraryDir() + u'/', db->Name());
        FillLeaveData(db->Db());
        if (!c.audit) {
            for (const char *table : {"ZT_ANTRAG", "ZT_ANTRAG_STATUS"})
                Exec(QStringLiteral("ALTER TABLE %1 DROP SATZUUID, DROP AENDBED, DROP AENDDATUM, DROP CREATEBED, "
                                    "DROP CREATEDATUM").arg(table));
            Exec("ALTER TABLE ZT_ANTRAG_STATUS ALTER STATUS DROP DEFAULT");
        }
        const QString rejected = StoredRequest(0, 3, 3);
        Open(2001);
        const QString approved = NewRequest(1);
        SubmitAnswering(mrYes);
        Focus(rejected);
        SubmitAnswering(mrYes);
        ASSERT_EQ(Status(approved), 1) << c.name << ": " << msgs.Texts().join('\n').toStdString();
        ASSERT_EQ(Status(rejected), 1) << c.name;
        // The decision rows are inserted as they come: open, nothing else.
        EXPECT_EQ(Count(c.audit ? "FROM ZT_ANTRAG_STATUS WHERE STATUS = \"\" AND PERSONALNR IS NULL"
                                : "FROM ZT_ANTRAG_STATUS WHERE STATUS IS NULL AND PERSONALNR IS NULL"),
                  4)
            << c.name;

        for (const char *group : {kG1, kG2}) {
            Open(QString::fromLatin1(group) == kG1 ? 2002 : 2003);
            FocusLeaderRow(approved, group);
            EXPECT_TRUE(core->Buttons().genehmigen) << c.name << " " << group;
            core->Approve();
        }
        Open(2003);
        FocusLeaderRow(rejected, kG2);
        core->Reject();
        EXPECT_EQ(Status(approved), 2) << c.name;
        EXPECT_EQ(Status(rejected), 3) << c.name;
        EXPECT_EQ(Bookings(rejected), 0) << c.name;
        EXPECT_EQ(Count("FROM ZT_BUCHUNG WHERE ANTRAG = :G AND FREIGABEVON = \"tester\"", "G", approved), 1) << c.name;

        BasisDef.SetVar("Bedname", "zurueck");
        Open(2001);
        Focus(approved);
        msgs.Answer(mrYes);
        core->Withdraw();
        EXPECT_EQ(Status(approved), 4) << c.name;
        EXPECT_EQ(Bookings(approved), 0) << c.name;
        EXPECT_EQ(Decisions(approved), 0) << c.name;
        BasisDef.SetVar("Bedname", "tester");
        if (c.audit) {
            // Who changed the request and the decision last, and when; created by the dataset.
            const QVariant request = Exec("SELECT * FROM ZT_ANTRAG WHERE GUID = :G", "G", approved);
            EXPECT_EQ(VarField(request, "AENDBED").toString(), "zurueck");
            EXPECT_FALSE(VarField(request, "AENDDATUM").toString().isEmpty());
            EXPECT_EQ(VarField(request, "CREATEBED").toString(), "tester");
            EXPECT_EQ(VarField(request, "SATZUUID").toString().size(), 36);
            const QVariant decision = Exec("SELECT * FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND MG_GUID = :M", "G;M",
                                           QVariantList{rejected, kG2});
            EXPECT_EQ(VarField(decision, "STATUS").toString(), "1");
            EXPECT_EQ(VarField(decision, "AENDBED").toString(), "tester");
            EXPECT_FALSE(VarField(decision, "AENDDATUM").toString().isEmpty());
        }
        for (const TMsgResponder::Message &m : msgs.messages)
            EXPECT_EQ(m.kind, "?JN") << c.name << ": " << m.text.toStdString();
        msgs.Clear();
    }
}

}  // namespace
