#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "foundation/showmsg.h"

// Answers ShowMsg in tests instead of a dialog, and records sounds and requests to end the
// program. While an instance lives it replaces the message, sound and end-program handlers; its
// destructor puts the previous ones back. One instance per test (fixture member or local):
//
//     TMsgResponder msgs;
//     msgs.Answer(mrYes);               // the next question is answered Yes
//     window->BT_Loeschen->click();
//     ASSERT_EQ(msgs.messages.size(), 1u);
//     EXPECT_EQ(msgs.messages[0].text, "Diesen Antrag löschen?");
//
// Without a queued answer a message gets its default button's result, or mrCancel (the close
// box) when it has no default button.
class TMsgResponder
{
public:
    struct Message {
        QString kind;     // the kind code as given ("?J_N")
        QString caption;
        QString text;     // escapes replaced and formatted
        QString key;
        TMsgKind parsed;  // icon, buttons, default and Escape button
        int answer = 0;   // what the responder returned
    };

    TMsgResponder();
    ~TMsgResponder();
    TMsgResponder(const TMsgResponder &) = delete;
    TMsgResponder &operator=(const TMsgResponder &) = delete;

    // Queues answers, used first in first out.
    void Answer(int result) { m_answers.push_back(result); }

    // Called with each message before it is answered (e.g. to look at the window's state then).
    std::function<void(const Message &)> onMessage;

    std::vector<Message> messages;
    std::vector<TSound> sounds;
    int endProgramCalls = 0;

    const Message &Last() const { return messages.back(); }  // only when messages is not empty
    QStringList Texts() const;                               // the text of every message, in order
    void Clear();                                            // forgets messages, sounds, calls, answers

private:
    int respond(const TMsgRequest &request);

    std::deque<int> m_answers;
    TMsgHandler m_prevMsg;
    TSoundHandler m_prevSound;
    TEndProgramHandler m_prevEnd;
};
