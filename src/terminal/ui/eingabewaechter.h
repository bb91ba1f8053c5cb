#pragma once
#include <QObject>

class QTimer;

// Notices when nobody has used the program for a while: every key, click, wheel turn or touch on
// any of its windows starts the wait again.
class TEingabeWaechter : public QObject
{
    Q_OBJECT
public:
    explicit TEingabeWaechter(QObject *parent);
    ~TEingabeWaechter() override;

    void Start(int sekunden);  // 0: never
    void Stop();

signals:
    void Ruhe();  // so long without input

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTimer *m_timer;
};
