#pragma once
#include <stdexcept>
#include <QString>

// The silent abort: ends the current action without any message (the event guard swallows it).
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

// An error with a German text for the user; the event guard shows it with kind "X".
class EStechError : public std::runtime_error
{
public:
    explicit EStechError(const QString &message, const QString &key = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_key(key) {}
    const QString &message() const { return m_message; }
    const QString &key() const { return m_key; }

private:
    QString m_message;
    QString m_key;
};

[[noreturn]] inline void Abort() { throw EAbort(); }
