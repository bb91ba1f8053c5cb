/*
 * Each message shown while an instance lives runs through respond(), which picks the answer,
 * records the message, then calls onMessage.
 */
#include "msgresponder.h"

TMsgResponder::TMsgResponder()
{
    // The handlers capture this, so they must not outlive the object.
    m_prevMsg = SetMsgHandler([this](const TMsgRequest &r) { return respond(r); });
    m_prevSound = SetSoundHandler([this](TSound s) { sounds.push_back(s); });
    m_prevEnd = SetEndProgramHandler([this] { ++endProgramCalls; });
}

TMsgResponder::~TMsgResponder()
{
    // Nested instances must be destroyed in reverse order, or a stale handler is put back.
    SetMsgHandler(std::move(m_prevMsg));
    SetSoundHandler(std::move(m_prevSound));
    SetEndProgramHandler(std::move(m_prevEnd));
}

int TMsgResponder::respond(const TMsgRequest &request)
{
    Message m{request.kindCode, request.caption, request.text, request.key, request.kind, 0};
    if (!m_answers.empty()) {
        m.answer = m_answers.front();
        m_answers.pop_front();
    } else {
        m.answer = request.kind.defaultIndex >= 0 ? request.kind.DefaultResult() : mrCancel;
    }
    messages.push_back(m);
    // The answer is already fixed here; one queued by the callback serves a later message.
    if (onMessage) {
        const Message copy = m;  // the callback may show further messages
        onMessage(copy);
    }
    return m.answer;
}

QStringList TMsgResponder::Texts() const
{
    QStringList out;
    for (const Message &m : messages)
        out << m.text;
    return out;
}

void TMsgResponder::Clear()
{
    // onMessage and the installed handlers stay in place.
    messages.clear();
    sounds.clear();
    endProgramCalls = 0;
    m_answers.clear();
}
